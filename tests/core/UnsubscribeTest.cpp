// How a reader stops a magazine, and how the stop holds: the list fields of every issue
// (read back from the built messages by Python's email package), the member token, the
// text "[unsubscribe]" becomes, the warning before a send whose body lacks what the law
// asks, and the suppression list against imports, adds and edits.

#include "mainwindow/Magazines.h"
#include "members/CsvImport.h"
#include "members/MemberStore.h"
#include "members/Suppression.h"
#include "platform/Cp932.h"
#include "platform/TextFile.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "sending/SendChannels.h"
#include "sending/SendConfirmation.h"
#include "sending/ServerSettings.h"
#include "sending/Unsubscribe.h"
#include "store/Store.h"
#include "store/StoreIdentity.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/MailServers.h"
#include "support/QuietReporter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

// Records an issue for the whole magazine and returns its number, which the callers pass on as the
// magCnt to send. The store must be open and the members already added, since the count is taken
// here.
int RecordToAll(int magIdx, const QString& subject, const QString& body)
{
    IssueToRecord issue;
    issue.magIdx = magIdx;
    issue.target = BuildTargetClause(ConditionInputs{}, magIdx, DefaultFieldNames());
    // Counted with the very clause that is recorded, so the issue's number of recipients and its
    // target can't disagree.
    issue.count = CountTargets(issue.target.clause);
    issue.subject = subject;
    issue.body = body;
    return RecordIssue(issue);
}

// The messages of a recorded issue as a dry run writes them, read back in order.
QList<QJsonObject> SendToFolder(int magIdx, int magCnt)
{
    QTemporaryDir dir;
    test::QuietReporter reporter;
    // Never set, so the send runs to its end.
    const std::atomic<bool> stop{false};
    SendIssue(SendJob{magIdx, magCnt, std::nullopt}, DryRunChannelFactory(dir.path()), reporter, stop);
    QList<QByteArray> raws;
    // Sorted by name, because the callers match the message at index i with member i + 1.
    for (const QString& name : QDir(dir.path()).entryList({u"*.eml"_qs}, QDir::Files, QDir::Name)) {
        QFile f(dir.path() + u'/' + name);
        f.open(QIODevice::ReadOnly);
        raws << f.readAll();
    }
    // The messages are in memory by now; the folder goes away when this function returns.
    return ReadAllWithPython(raws);
}

TEST(UnsubscribeToken, NamesOneMemberAtOneAddressAndNoOneElse)
{
    // A fixed identity handed straight to the functions: this test needs no open store, and the
    // same input gives the same token on every run.
    const StoreIdentity identity{u"0123456789abcdef"_qs, QByteArray(32, 'k')};
    const QString token = UnsubscribeToken(identity, 3, 17, u"Taro@Example.jp"_qs);
    // The form is magazine number, member number and 32 hex digits. The two numbers are readable
    // by anyone; the digits are what ties them to the address, the store and the key.
    EXPECT_TRUE(QRegularExpression(u"^3-17-[0-9a-f]{32}$"_qs).match(token).hasMatch()) << token.toStdString();
    EXPECT_TRUE(IsUnsubscribeTokenOf(token, identity, 3, 17, u"taro@example.jp"_qs));  // case of the address

    const StoreIdentity otherStore{u"fedcba9876543210"_qs, QByteArray(32, 'k')};
    const StoreIdentity otherKey{identity.id, QByteArray(32, 'x')};
    // Swaps the last digit for one that surely differs: 0 becomes 1, and anything else becomes 0.
    QString flipped = token;
    flipped[flipped.size() - 1] = flipped.back() == u'0' ? u'1' : u'0';
    // Each row departs from the accepted call above in one respect only, so a row that passes by
    // mistake names the input the check ignores.
    const struct {
        QString token;
        StoreIdentity identity;
        int magIdx, userIdx;
        QString address;
        const char* fault;
    } refused[] = {
        // Member 17 deleted, the number given to someone else: the old token must not pause them.
        {token, identity, 3, 17, u"hanako@example.jp"_qs, "a reused member number"},
        {token, identity, 4, 17, u"taro@example.jp"_qs, "another magazine"},
        {token, otherStore, 3, 17, u"taro@example.jp"_qs, "another store"},
        {token, otherKey, 3, 17, u"taro@example.jp"_qs, "a key not this store's"},
        {flipped, identity, 3, 17, u"taro@example.jp"_qs, "a changed digit"},
        {token.left(token.size() - 1), identity, 3, 17, u"taro@example.jp"_qs, "a cut token"},
        {u"3-17-"_qs, identity, 3, 17, u"taro@example.jp"_qs, "no mac at all"},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(IsUnsubscribeTokenOf(c.token, c.identity, c.magIdx, c.userIdx, c.address)) << c.fault;
    // The same point from the making side: magazine and member number are equal, and the address
    // alone changes the token.
    EXPECT_NE(UnsubscribeToken(identity, 3, 17, u"hanako@example.jp"_qs), token);
}

// What a bounce returns of the original names the magazine, the store and the issue.
TEST(UnsubscribeToken, ListIdsAndMessageIdsNameTheirOrigin)
{
    // Flattens the optional result into text, "7 0123456789abcdef" or "-" for a refusal, so that
    // one comparison covers both outcomes.
    const auto listId = [](const QString& id) {
        const std::optional<ListIdOrigin> o = ParseListId(id);
        return o ? QString::number(o->magIdx) + u' ' + o->storeId : u"-"_qs;
    };
    EXPECT_EQ(listId(u"7.0123456789abcdef.list.example.jp"_qs), u"7 0123456789abcdef"_qs);
    // Upper-case hex digits are accepted and come back in lower case, so the result can be
    // compared directly with a store's own id.
    EXPECT_EQ(listId(u"7.0123456789ABCDEF.list.example.jp"_qs), u"7 0123456789abcdef"_qs);
    // Refused in turn: another label where "list" belongs, a magazine that is no number, an id of
    // 4 digits instead of 16, a number past 32 bits (99999999999 is above 2147483647), and no text
    // at all.
    for (const QString& other : {u"7.0123456789abcdef.news.example.jp"_qs, u"x.0123456789abcdef.list.example.jp"_qs,
                                 u"7.0123.list.example.jp"_qs, u"99999999999.0123456789abcdef.list.example.jp"_qs,
                                 QString()})
        EXPECT_EQ(listId(other), u"-"_qs) << other.toStdString();

    const auto issue = [](const QString& id) {
        const std::optional<IssueTag> t = ParseIssueMessageId(id);
        return t ? QString::number(t->magIdx) + u' ' + QString::number(t->magCnt) : u"-"_qs;
    };
    // The tag is only the front part of a Message-ID. The parser wants the whole field: angle
    // brackets, the tag, a further part after it, and the domain.
    EXPECT_EQ(IssueMessageIdTag(3, 12), u"m3.i12"_qs);
    EXPECT_EQ(issue(u"<m3.i12.0a1b@example.jp>"_qs), u"3 12"_qs);
    // Each of these lacks one piece: the tag, the brackets, the part after the tag, an issue
    // number that fits an int, or a numeric magazine.
    for (const QString& other : {u"<0a1b@example.jp>"_qs, u"m3.i12.0a1b@example.jp"_qs, u"<m3.i12@example.jp>"_qs,
                                 u"<m3.i99999999999.0a@example.jp>"_qs, u"<mx.i12.0a@example.jp>"_qs})
        EXPECT_EQ(issue(other), u"-"_qs) << other.toStdString();
}

TEST(UnsubscribeToken, TheStoreMakesItsIdentityOnceAndKeepsIt)
{
    OpenFreshDataStore();
    // The first read of a fresh store creates the identity and saves it; the reads after it must
    // find that one.
    const StoreIdentity first = ReadStoreIdentity();
    EXPECT_EQ(first.id.size(), 16);
    EXPECT_EQ(first.key.size(), 32);
    EXPECT_EQ(ReadStoreIdentity().key, first.key);
    EXPECT_EQ(ReadStoreIdentity().id, first.id);
    // A store that lost the row (restored from an older backup) makes a new one.
    ExecuteSql(u"delete from CommonTBL where key1 = 102"_qs);
    const StoreIdentity fresh = ReadStoreIdentity();
    // A new id makes the tokens already mailed out invalid, because a token is refused under any
    // identity but the one it was made with.
    EXPECT_NE(fresh.id, first.id);
    EXPECT_EQ(ReadStoreIdentity().id, fresh.id);
    CloseStore();
}

// Every way of sending with and without the URL, in both charsets: List-Id always;
// List-Unsubscribe naming the member (and the URL with the one-click pair) only when the
// message is one member's; the group's To an empty group.
TEST(UnsubscribeHeaders, EveryIssueCarriesItsListFields)
{
    // placeholder and individual are two separate reasons for one message per member: the body
    // names the member, or the magazine addresses each reader by name. With neither, a single
    // message goes to the group.
    const struct {
        const char* trace;
        bool placeholder;  // personal
        bool individual;
        bool url;
        bool utf8;
    } cases[] = {
        {"personal", true, false, false, false},     {"personal url", true, false, true, false},
        {"individual", false, true, false, false},   {"individual url utf-8", false, true, true, true},
        {"group", false, false, false, false},       {"group url", false, false, true, false},
        {"group url utf-8", false, false, true, true}, {"personal utf-8", true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        // A fresh store for each case starts the numbering again, and the expected "<1." in the
        // list id relies on the magazine being number 1.
        OpenFreshDataStore();
        // 𠮷 has no form in ISO-2022-JP, so a magazine name containing it is what pushes the
        // message into UTF-8. The body stays the same for both charsets.
        MagazineRecord record = TestMagazine(c.utf8 ? u"週刊𠮷田"_qs : u"週刊"_qs, u"読者各位"_qs);
        record.useUserName = c.individual;
        if (c.url)
            record.unsubscribeUrl = u"https://example.jp/stop?t={token}&m=1"_qs;
        const int magIdx = AddTestMagazine(record);
        AddTestMembers(magIdx, 2);
        const QString body = c.placeholder ? u"[member name] 様\r\n配信停止: [unsubscribe]\r\n"_qs : u"本文\r\n"_qs;
        // The inner call runs first: the issue is recorded, and then its number is sent to a
        // folder.
        const QList<QJsonObject> mails = SendToFolder(magIdx, RecordToAll(magIdx, u"件名"_qs, body));
        // Reading the identity after the send gives the one the messages were built with, as a
        // store keeps the identity it has once made.
        const StoreIdentity identity = ReadStoreIdentity();
        const QString listId = record.name + u" <1." + identity.id + u".list.example.jp>";
        const bool oneMember = c.placeholder || c.individual;
        // An assertion and not an expectation, because the loop below takes index i to be member i
        // + 1.
        ASSERT_EQ(mails.size(), oneMember ? 2 : 1);
        for (qsizetype i = 0; i < mails.size(); ++i) {
            const QJsonObject& mail = mails[i];
            // Python's parser lists here whatever it found malformed in the message.
            EXPECT_TRUE(mail[u"defects"].toArray().isEmpty());
            EXPECT_EQ(mail[u"charset"].toString(), c.utf8 ? u"utf-8"_qs : u"iso-2022-jp"_qs);
            EXPECT_EQ(mail[u"list_id"].toString(), listId);
            if (!oneMember) {
                EXPECT_EQ(mail[u"to_groups"].toArray(), (QJsonArray{QJsonArray{u"読者各位"_qs, 0}}));
                EXPECT_EQ(mail[u"list_unsubscribe"].toArray(),
                          QJsonArray{u"mailto:owner@example.jp?subject=unsubscribe"_qs});
                // Holds for the group cases with a URL too. One message shared by all readers
                // can't carry one member's token, so both the URL and the one-click field are left
                // out.
                EXPECT_TRUE(mail[u"list_unsubscribe_post"].isNull());
                continue;
            }
            const QString address = u"m" + QString::number(i + 1) + u"@example.jp";
            const QString token = UnsubscribeToken(identity, magIdx, int(i + 1), address);
            const QString url = u"https://example.jp/stop?t=" + token + u"&m=1";
            // The subject is "unsubscribe", a space written as %20, and the token. The arrays are
            // compared in order, so the mail address must come first and the URL second.
            QJsonArray uris{QString(u"mailto:owner@example.jp?subject=unsubscribe%20"_qs + token)};
            if (c.url)
                uris << url;
            EXPECT_EQ(mail[u"list_unsubscribe"].toArray(), uris);
            // One-click needs an address that can be posted to, so the field goes with the URL
            // only. A missing field reads as an empty string here.
            EXPECT_EQ(mail[u"list_unsubscribe_post"].toString(), c.url ? u"List-Unsubscribe=One-Click"_qs : QString());
            if (c.placeholder) {
                // What "[unsubscribe]" turns into: the member's own URL if the magazine has one,
                // and otherwise a sentence asking for a mail whose subject is the same as in the
                // header.
                const QString text = c.url ? url
                                           : QString(u"owner@example.jp 宛てに、件名を「unsubscribe " + token
                                                     + u"」としてメールをお送りください。");
                EXPECT_EQ(mail[u"body"].toString(), u"会員" + QString::number(i + 1) + u" 様\r\n配信停止: " + text + u"\r\n");
            }
        }
        CloseStore();
    }
}

// A real send: the server receives the fields, each message naming its own member.
TEST(UnsubscribeHeaders, AServerReceivesThemOnEachMessage)
{
    OpenFreshDataStore();
    SmtpTestServer server;
    ServerSettings s;
    s.smtpServer = u"127.0.0.1"_qs;
    s.smtpPort = server.port();
    // Must come before the send: the SMTP channel factory is given no settings, so it can learn
    // the test server's port only from the saved ones.
    SaveServerSettings(s, {});
    MagazineRecord record = TestMagazine();
    // The body has no placeholder, so this switch alone makes the send one message per member.
    record.useUserName = true;
    record.unsubscribeUrl = u"https://example.jp/u/{token}"_qs;
    const int magIdx = AddTestMagazine(record);
    AddTestMembers(magIdx, 2);
    test::QuietReporter reporter;
    const std::atomic<bool> stop{false};
    const SendOutcome out = SendIssue(SendJob{magIdx, RecordToAll(magIdx, u"件名"_qs, u"発行者より\r\n"_qs), std::nullopt},
                                      SmtpChannelFactory(), reporter, stop);
    EXPECT_EQ(out.accepted, 2);
    const QList<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 2);
    const StoreIdentity identity = ReadStoreIdentity();
    for (const ReceivedMail& m : mails) {
        // Checked before first() is used, and a rule in itself: a message with one member's token
        // must not reach a second recipient.
        ASSERT_EQ(m.to.size(), 1);
        // The member is worked out from the recipient and not from the position, so the test
        // doesn't depend on the order in which the messages arrive.
        const int userIdx = m.to.first() == u"m1@example.jp" ? 1 : 2;
        const QString token = UnsubscribeToken(identity, magIdx, userIdx, m.to.first());
        const QJsonObject mail = ReadWithPython(m.raw);
        EXPECT_EQ(mail[u"list_id"].toString(), u"週刊 <1." + identity.id + u".list.example.jp>");
        EXPECT_EQ(mail[u"list_unsubscribe"].toArray(),
                  (QJsonArray{QString(u"mailto:owner@example.jp?subject=unsubscribe%20" + token),
                              QString(u"https://example.jp/u/" + token)}));
        EXPECT_EQ(mail[u"list_unsubscribe_post"].toString(), u"List-Unsubscribe=One-Click"_qs);
    }
    CloseStore();
}

TEST(UnsubscribeText, TheConfirmationWarnsOfWhatTheBodyLacks)
{
    const QString owner = u"山田商店"_qs, address = u"shop@example.jp"_qs;
    // Two things are asked of a body: a way to stop, which is either the placeholder or the
    // publisher's address, and the publisher's name. warnings is how many are lacking; stop and
    // name say which.
    const struct {
        QString body;
        int warnings;
        bool stop, name;  // which warning
    } cases[] = {
        {u"山田商店\r\n配信停止: [unsubscribe]"_qs, 0, false, false},
        {u"山田商店 SHOP@example.jp まで"_qs, 0, false, false},  // the address in any case
        {u"山田商店"_qs, 1, true, false},
        {u"[unsubscribe]"_qs, 1, false, true},
        {u"本文だけ"_qs, 2, true, true},
    };
    for (const auto& c : cases) {
        const QStringList lines = LawfulTextLines(c.body, owner, address);
        EXPECT_EQ(lines.size(), c.warnings) << c.body.toStdString();
        // Each warning is known by what it quotes: the one about stopping contains the address,
        // the one about the name has it in 「」. The body "山田商店" has the name but no way to stop, so
        // it gets one line, with the address in it.
        EXPECT_EQ(lines.join(u'\n').contains(address), c.stop) << c.body.toStdString();
        EXPECT_EQ(lines.join(u'\n').contains(u"「山田商店」"_qs), c.name) << c.body.toStdString();
    }
    // The one confirmation carries them, and still asks.
    OpenFreshDataStore();
    const int magIdx = AddTestMagazine();
    IssueToRecord issue;
    issue.magIdx = magIdx;
    // Filled in by hand, because the question is only built here: nothing is recorded or sent.
    issue.target.description = u"無条件"_qs;
    issue.body = u"本文だけ"_qs;
    const QString question = SendConfirmation::forIssue(issue, DefaultFieldNames()).question();
    EXPECT_TRUE(question.contains(u"本文に配信停止の方法がありません"_qs)) << question.toStdString();
    EXPECT_TRUE(question.contains(u"発行者名「発行者」"_qs)) << question.toStdString();
    EXPECT_TRUE(question.endsWith(u"よろしいですか？"_qs));
    CloseStore();
}

// ---- The suppression list ----

QString WriteCsv(const QTemporaryDir& dir, const QString& text)
{
    // The name is fixed, so each call in the same directory replaces the file of the call before.
    const QString path = dir.path() + u"/members.csv";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // Written as CP932, which the tests' ASCII lines don't depend on but Japanese names would.
    f.write(ToCp932(text));
    return path;
}

TEST(Suppression, AnImportSkipsSuppressedAddressesAndLogsThemUnlessAllowed)
{
    OpenFreshDataStore();
    const int magIdx = AddTestMagazine();
    // Two different ways of being kept out are set up: this address is on the list without a
    // member, and the next one belongs to a paused member and isn't put on the list.
    AddSuppressed(magIdx, u"gone@example.jp"_qs, ByHandReason());
    MemberValues paused;
    paused.address = u"paused@example.jp"_qs;
    paused.paused = true;
    InsertMember(magIdx, paused);
    QTemporaryDir dir;
    const QString csv = WriteCsv(dir, u"a,new@example.jp\r\nb,GONE@example.jp\r\nc,paused@example.jp\r\n"_qs);
    const QString log = dir.path() + u"/import.log";
    ImportOptions options;
    options.headingLine = false;
    options.replaceDuplicates = false;  // the paused member's address would be a second member
    const ImportMapping mapping = MakeImportMapping({0, 1});

    ImportOutcome outcome = ImportMembers(csv, magIdx, mapping, options, {}, log);
    EXPECT_EQ(outcome.added, 1);
    // Of the three lines, the second matches the list though written in capitals, and the third
    // matches the paused member.
    EXPECT_EQ(outcome.suppressed, 2);
    EXPECT_EQ(CountMembersWithAddress(magIdx, u"gone@example.jp"_qs), 0);
    // Still exactly one: the paused member was neither removed nor joined by a second, active one
    // at the same address.
    EXPECT_EQ(CountMembersWithAddress(magIdx, u"paused@example.jp"_qs), 1);
    const QString logText = ReadTextFile(log);
    // The log shows the address as the file spells it, so the publisher can find the line again.
    EXPECT_TRUE(logText.contains(u"line 2  GONE@example.jp  " + SuppressedLineText())) << logText.toStdString();
    EXPECT_TRUE(logText.contains(u"line 3  paused@example.jp  " + SuppressedLineText())) << logText.toStdString();
    EXPECT_TRUE(ImportWarning(outcome).contains(u"2 行"_qs));

    // With the replace option the paused member is updated, and stays paused.
    options.replaceDuplicates = true;
    outcome = ImportMembers(WriteCsv(dir, u"c2,paused@example.jp\r\n"_qs), magIdx, mapping, options, {}, log);
    EXPECT_EQ(outcome.updated, 1);
    // Sleep holds the pause. An import that reset it would start mailing someone who had stopped.
    EXPECT_EQ(SelectInteger(u"select Sleep from MagUser where UserAdrs = 'paused@example.jp'"_qs), 1);

    // The publisher's word brings the address back and takes it off the list.
    options.allowSuppressed = true;
    // gone@ has no member to replace, so the line counts as added although replaceDuplicates is
    // still on.
    outcome = ImportMembers(WriteCsv(dir, u"b,gone@example.jp\r\n"_qs), magIdx, mapping, options, {}, log);
    EXPECT_EQ(outcome.added, 1);
    // If the entry stayed, the address would be a member and on the list at once, and the next
    // import would refuse it again.
    EXPECT_FALSE(IsSuppressed(magIdx, u"gone@example.jp"_qs));
    CloseStore();
}

TEST(Suppression, ADeletedPausedMemberStaysOutAndListingPausesItsMembers)
{
    OpenFreshDataStore();
    const int magIdx = AddTestMagazine();
    AddTestMembers(magIdx, 3);
    SetPaused(magIdx, 1, true);
    // Deleting a paused member moves the stop from the member to the list. Otherwise the stop
    // would vanish with the member, and the next import could bring the address back.
    DeleteMembers(magIdx, {1, 2});  // m1 paused, m2 not
    EXPECT_TRUE(IsSuppressed(magIdx, u"m1@example.jp"_qs));
    EXPECT_FALSE(IsSuppressed(magIdx, u"m2@example.jp"_qs));
    // Another magazine's list is its own.
    EXPECT_FALSE(IsSuppressed(AddTestMagazine(TestMagazine(u"月刊"_qs)), u"m1@example.jp"_qs));

    // Putting an address on the list pauses its member.
    EXPECT_TRUE(AddSuppressed(magIdx, u"M3@example.jp"_qs, ByHandReason()));
    // True means a new entry, false that the address was there already; upper and lower case count
    // as the same address.
    EXPECT_FALSE(AddSuppressed(magIdx, u"m3@example.jp"_qs, ByHandReason()));
    EXPECT_EQ(SelectInteger(u"select Sleep from MagUser where UserIdx = 3"_qs), 1);
    // Resuming that member in an edit is the publisher's own word; giving another member
    // the address is not.
    MemberValues resumed = ReadMember(magIdx, 3)->values;
    // Member 3 was paused by the listing above, and this edit would resume it.
    resumed.paused = false;
    // No address is returned, so nothing stands in the way: the member's number and the address it
    // already holds are passed along, which marks the edit as being about the same reader.
    EXPECT_FALSE(SuppressedAddressOf(magIdx, resumed, 3, resumed.address));
    MemberValues fresh;
    fresh.address = u"m1@example.jp"_qs;
    // m1@ came onto the list when its paused member was deleted. Without a member number this is a
    // new member, so the address is reported.
    EXPECT_EQ(SuppressedAddressOf(magIdx, fresh), u"m1@example.jp"_qs);
    fresh.paused = true;
    // A paused member may hold a listed address, since it gets no issues.
    EXPECT_FALSE(SuppressedAddressOf(magIdx, fresh));

    // Deleting the magazine forgets its list: a magazine that takes its number is another.
    DeleteMagazine(magIdx);
    // Entries left behind would block addresses for whichever magazine is given this number next.
    EXPECT_EQ(SelectInteger(u"select count(*) from Suppression where MagIdx = " + QString::number(magIdx)), 0);
    CloseStore();
}

TEST(Suppression, TheCommandLineRefusesWithoutThePublishersWord)
{
    // This test opens no store of its own; each step reaches the store through a command.
    MakeFreshDataStore();
    // The steps share one store, and their order matters. The first member added is number 1,
    // paused at gone@, and ok@ becomes number 2. Editing member 2 to gone@ is refused at first and
    // later allowed by --allow-suppressed, which also takes the address off the list. That is why
    // the final remove fails and points to "member resume".
    const struct {
        QStringList arguments;
        int exitCode;
        const char* contains;
    } steps[] = {
        {{u"magazine"_qs, u"add"_qs, u"--name"_qs, u"週刊"_qs, u"--owner"_qs, u"発行者"_qs, u"--address"_qs,
          u"owner@example.jp"_qs},
         0, ""},
        {{u"suppression"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"gone@example.jp"_qs}, 0, "加えました"},
        {{u"suppression"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"bad address"_qs}, 1, ""},
        {{u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"Gone@example.jp"_qs}, 1, "--allow-suppressed"},
        {{u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"gone@example.jp"_qs, u"--paused"_qs,
          u"on"_qs},
         0, ""},
        {{u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"ok@example.jp"_qs}, 0, ""},
        {{u"member"_qs, u"edit"_qs, u"--magazine"_qs, u"1"_qs, u"--member"_qs, u"2"_qs, u"--address"_qs,
          u"gone@example.jp"_qs},
         1, "--allow-suppressed"},
        {{u"suppression"_qs, u"list"_qs, u"--magazine"_qs, u"1"_qs, u"--format"_qs, u"csv"_qs}, 0,
         "gone@example.jp"},
        {{u"suppression"_qs, u"remove"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"nobody@example.jp"_qs}, 1, ""},
        {{u"member"_qs, u"edit"_qs, u"--magazine"_qs, u"1"_qs, u"--member"_qs, u"2"_qs, u"--address"_qs,
          u"gone@example.jp"_qs, u"--allow-suppressed"_qs},
         0, ""},
        // Member 1 (paused, gone@) still keeps the address out; the list itself no longer does.
        {{u"suppression"_qs, u"remove"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"gone@example.jp"_qs}, 1,
         "member resume"},
    };
    // A failed step doesn't end the loop, and the steps after it may fail only because of it, so
    // look at the first failure.
    for (const auto& s : steps) {
        const CliResult r = RunCli(s.arguments);
        EXPECT_EQ(r.exitCode, s.exitCode) << s.arguments.join(u' ').toStdString() << "\n" << r.err.toStdString();
        // Both streams are joined because the expected words may be a result or an error message.
        const QString said = r.out + r.err;
        EXPECT_TRUE(said.contains(QString::fromUtf8(s.contains)))
            << s.arguments.join(u' ').toStdString() << "\n" << said.toStdString();
    }
}

}  // namespace
