// DKIM signing as receivers see it: messages of every way out (each send mode, the proof
// copy, the test send, the dry run's files) go through a real Postfix relay and are
// checked by dkimpy against the keys a dnsmasq server publishes; a changed body or header
// fails. And the key's life around it: publishing, rotating, refusing to send with a key
// that cannot be read, moving it to another computer, and never showing it.

#include "platform/Folders.h"
#include "sending/DkimKeys.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/DkimVerifier.h"
#include "support/DnsServer.h"
#include "support/IssueRows.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace dkim_sign_test {

// Inside the test's namespace: the test files of a folder compile together.
using namespace yorukana;
using namespace yorukana::test;

const QString kDomain = u"example.test"_qs;
const QString kFrom = u"news@example.test"_qs;
const QStringList kMembers{u"m1"_qs, u"m2"_qs, u"m3"_qs};

// The header block's fields by lower-case name, counted.
QHash<QString, int> FieldCounts(const QByteArray& message)
{
    QHash<QString, int> counts;
    const qsizetype end = message.indexOf("\r\n\r\n");
    for (const QByteArray& line : message.left(end).split('\n'))
        if (!line.isEmpty() && line[0] != ' ' && line[0] != '\t' && line.contains(':'))
            ++counts[QString::fromLatin1(line.left(line.indexOf(':'))).trimmed().toLower()];
    return counts;
}

class DkimSignTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        relay_ = std::make_unique<PostfixRelay>(kMembers + QStringList{u"news"_qs, u"proof"_qs});
        // Under the sanitizer the programs this test starts sign with Ed25519, whose leaks
        // in libopendkim are the library's (tests/tools/opendkim-leaks.supp).
        qputenv("LSAN_OPTIONS", qgetenv("LSAN_OPTIONS")
                                    + ":suppressions=" YORUKANA_SOURCE_DIR "/tests/tools/opendkim-leaks.supp");
    }
    static void TearDownTestSuite() { relay_.reset(); }

    void SetUp() override
    {
        OpenFreshDataStore();
        MagazineRecord group = TestMagazine(u"週刊ヨルカナ通信"_qs, u"週刊ヨルカナ通信をお読みの皆様へ、いつもありがとうございます"_qs);
        group.address = kFrom;
        group.owner = u"夜加奈 花子 (週刊ヨルカナ通信 編集部 発行責任者)"_qs;
        group.unsubscribeUrl = u"https://example.test/unsubscribe?magazine=weekly&token={token}"_qs;
        groupMag_ = AddTestMagazine(group);
        MagazineRecord each = group;
        each.name = u"月刊ヨルカナ"_qs;
        each.useUserName = true;
        eachMag_ = AddTestMagazine(each);
        for (int mag : {groupMag_, eachMag_})
            for (const QString& m : kMembers)
                AddTestMember(mag, u"読者 "_qs + m, m + u'@' + kDomain);
        rsa_ = CreateDkimKeys(kDomain, u"rsa1"_qs, DkimAlgorithm::Rsa);
        ed_ = CreateDkimKeys(kDomain, u"ed1"_qs, DkimAlgorithm::Ed25519);
        CloseStore();
        serve({rsa_, ed_});
        ASSERT_EQ(cli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"127.0.0.1"_qs, u"--port"_qs,
                       QString::number(relay_->port())}),
                  0);
        for (const QString& user : kMembers + QStringList{u"news"_qs, u"proof"_qs})
            for (const QByteArray& raw : relay_->delivered(user, 0))
                seen_[user].insert(raw);
    }
    void TearDown() override
    {
        CloseStore();
        UseNameserver(SilentNameserver());
    }

    // The domain publishes these sets' records (and a strict DMARC policy with an SPF
    // record that names no server of ours, so only DKIM can pass DMARC), and `extra`.
    void serve(const QList<DkimKeySet>& sets, const QList<DnsRecords::Text>& extra = {})
    {
        dns_.reset();
        DnsRecords records;
        records.texts = {{kDomain, u"v=spf1 ip4:192.0.2.1 -all"_qs}, {u"_dmarc."_qs + kDomain, u"v=DMARC1; p=reject"_qs}};
        for (const DkimKeySet& set : sets)
            records.texts += DkimTextRecords(set);
        records.texts += extra;
        dns_ = std::make_unique<DnsTestServer>(records);
        UseNameserver(dns_->address());
    }

    CliResult run(const QStringList& arguments, const QByteArray& input = {})
    {
        const CliResult r = RunCli(arguments, input);
        outputs_ << r.out << r.err;
        return r;
    }
    int cli(const QStringList& arguments)
    {
        const CliResult r = run(arguments);
        EXPECT_EQ(r.exitCode, 0) << arguments.join(u' ').toStdString() << "\n"
                                 << r.out.toStdString() << r.err.toStdString();
        return r.exitCode;
    }

    QString bodyFile(const QString& text)
    {
        const QString path = dir_.filePath(u"body"_qs + QString::number(++files_) + u".txt");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return path;
    }

    // What the relay delivered to the users since the last call. The maildir's names sort
    // by second, not within one, so what is new is told by what was seen.
    QList<QByteArray> newMail(const QStringList& users, int count)
    {
        QList<QByteArray> fresh;
        for (const QString& user : users) {
            QSet<QByteArray>& seen = seen_[user];
            for (const QByteArray& raw : relay_->delivered(user, int(seen.size()) + count)) {
                if (seen.contains(raw))
                    continue;
                seen.insert(raw);
                // The maildir holds LF line ends; the message on the wire had CR LF.
                QByteArray message = raw;
                fresh << message.replace("\r\n", "\n").replace("\n", "\r\n");
            }
        }
        return fresh;
    }

    static inline std::unique_ptr<PostfixRelay> relay_;
    std::unique_ptr<DnsTestServer> dns_;
    QTemporaryDir dir_;
    int files_ = 0;
    int groupMag_ = 0;
    int eachMag_ = 0;
    DkimKeySet rsa_;
    DkimKeySet ed_;
    QHash<QString, QSet<QByteArray>> seen_;
    QStringList outputs_;  // every line the program printed
};

// Every way a message leaves, in both charsets, with either key, long folded headers: each
// signature verifies, covers the fields it must (the list fields and sender oversigned),
// and breaks when the body or a header is changed or a covered field is added.
TEST_F(DkimSignTest, ReceiversVerifyEveryWayOut)
{
    const QString longSubject = u"【週刊ヨルカナ通信】第十二号：春の特集「夜の街を歩く」と読者の皆様からのお便り紹介、そして次号の予告"_qs;
    const QString utf8Subject = u"𠮷野家さんの夜食特集と、読者の皆様からのお便り紹介 (第十三号)"_qs;
    enum class Way { Send, Proof, TestSend, DryRun };
    const struct {
        const char* what;
        Way way;
        bool personal;
        bool individual;
        bool ed25519;
        QString subject;
        QString body;
        bool oneClick;  // carries List-Unsubscribe-Post
        bool html = false;  // text and HTML: the signature covers both parts
    } cases[] = {
        {"personal, ISO-2022-JP, RSA", Way::Send, true, false, false, longSubject, u"[member name] 様\n春の特集です。"_qs, true},
        {"personal, UTF-8, Ed25519 and RSA", Way::Send, true, false, true, utf8Subject,
         u"[member name] 様\n𠮷野家の特集です。"_qs, true},
        {"individual, ISO-2022-JP, Ed25519 and RSA", Way::Send, false, true, true, longSubject, u"皆様へ\n春です。"_qs,
         true},
        {"group, UTF-8, RSA: no List-Unsubscribe-Post, still oversigned", Way::Send, false, false, false, utf8Subject,
         u"皆様へ\n𠮷野家です。"_qs, false},
        {"proof copy, Ed25519 and RSA", Way::Proof, true, false, true, longSubject, u"[member name] 様\n確認です。"_qs, true},
        {"test send, RSA", Way::TestSend, false, false, false, QString(), QString(), false},
        {"dry run files, UTF-8, Ed25519 and RSA", Way::DryRun, true, false, true, utf8Subject,
         u"[member name] 様\n𠮷です。"_qs, true},
        {"personal with HTML, ISO-2022-JP, Ed25519 and RSA", Way::Send, true, false, true, longSubject,
         u"[member name] 様\n# 春の特集\n- 夜の街\n- お便り"_qs, true, true},
        {"group with HTML, UTF-8, RSA", Way::Send, false, false, false, utf8Subject, u"皆様へ\n**𠮷野家**です。"_qs,
         false, true},
        {"proof copy with HTML, RSA", Way::Proof, true, false, false, longSubject, u"[member name] 様\n確認です。"_qs,
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DkimKeySet& set = c.ed25519 ? ed_ : rsa_;
        ASSERT_EQ(cli({u"dkim"_qs, u"use"_qs, u"--domain"_qs, kDomain, u"--selector"_qs, set.name}), 0);
        const QString mag = QString::number(c.individual ? eachMag_ : groupMag_);
        QList<QByteArray> messages;
        switch (c.way) {
        case Way::Send:
            ASSERT_EQ(cli({u"send"_qs, u"--magazine"_qs, mag, u"--subject"_qs, c.subject, u"--body-file"_qs,
                           bodyFile(c.body), c.html ? u"--html"_qs : u"--no-html"_qs, u"--yes"_qs}),
                      0);
            messages = newMail(kMembers, 1);
            break;
        case Way::Proof:
            ASSERT_EQ(cli({u"send"_qs, u"--magazine"_qs, mag, u"--subject"_qs, c.subject, u"--body-file"_qs,
                           bodyFile(c.body), c.html ? u"--html"_qs : u"--no-html"_qs, u"--proof"_qs,
                           u"proof@example.test"_qs}),
                      0);
            messages = newMail({u"proof"_qs}, 1);
            break;
        case Way::TestSend: {
            const CliResult r = run({u"server"_qs, u"test"_qs, kFrom});
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            // The check after the test asks for the signing key's record too.
            EXPECT_TRUE(r.out.contains(u"DKIM 署名 (rsa1 一致)、DMARC は DKIM で通ります"_qs)) << r.out.toStdString();
            messages = newMail({u"news"_qs}, 1);
            break;
        }
        case Way::DryRun: {
            const QString folder = dir_.filePath(u"dry"_qs);
            ASSERT_EQ(cli({u"send"_qs, u"--magazine"_qs, mag, u"--subject"_qs, c.subject, u"--body-file"_qs,
                           bodyFile(c.body), u"--dry-run"_qs, folder}),
                      0);
            // The file is the message as signed, to the byte: it verifies as it lies.
            for (const QFileInfo& f : QDir(folder).entryInfoList({u"*.eml"_qs}, QDir::Files, QDir::Name)) {
                QFile file(f.filePath());
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                messages << file.readAll();
            }
            EXPECT_EQ(messages.size(), kMembers.size());
            break;
        }
        }
        ASSERT_FALSE(messages.isEmpty());

        // The first message changed the ways a relay or an attacker might change it.
        const QByteArray& first = messages.first();
        QByteArray body = first;
        const qsizetype bodyAt = body.indexOf("\r\n\r\n") + 4;
        body[bodyAt] = body[bodyAt] == 'A' ? 'B' : 'A';
        QByteArray subject = first;
        subject.replace("\r\nSubject: ", "\r\nSubject: X");
        QByteArray added = first;
        added.insert(added.indexOf("\r\nFrom: ") + 2, c.oneClick ? "Subject: =?UTF-8?B?5YGH?=\r\n"
                                                                  : "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n");
        QList<QByteArray> changed{body, subject, added};
        if (c.html) {
            // Both parts are signed: a change to the HTML part alone breaks the signature.
            for (const QByteArray& m : messages)
                EXPECT_TRUE(m.contains("Content-Type: multipart/alternative;") && m.contains("Content-Type: text/html;"));
            QByteArray html = first;
            const qsizetype htmlAt = html.indexOf("\r\n\r\n", html.indexOf("Content-Type: text/html;")) + 4;
            html[htmlAt] = html[htmlAt] == 'A' ? 'B' : 'A';
            changed << html;
        }
        const QList<QList<DkimVerdict>> verdicts = VerifyDkim(messages + changed, dns_->address());

        const QStringList selectors = c.ed25519 ? QStringList{u"ed1-rsa"_qs, u"ed1"_qs} : QStringList{u"rsa1"_qs};
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const QList<DkimVerdict>& signatures = verdicts[i];
            ASSERT_EQ(signatures.size(), selectors.size()) << messages[i].left(600).toStdString();
            const QHash<QString, int> present = FieldCounts(messages[i]);
            for (qsizetype s = 0; s < signatures.size(); ++s) {
                const DkimVerdict& v = signatures[s];
                EXPECT_TRUE(v.ok) << v.selector.toStdString() << "\n" << messages[i].toStdString();
                EXPECT_EQ(v.domain, kDomain);
                EXPECT_EQ(v.selector, selectors[s]);
                EXPECT_EQ(v.algorithm, selectors[s] == u"ed1" ? u"ed25519-sha256"_qs : u"rsa-sha256"_qs);
                EXPECT_EQ(v.canonicalization, u"relaxed/relaxed"_qs);
                for (const QString& field : DkimSignedFields()) {
                    const QString name = field.toLower();
                    const int expected = present.value(name) + (DkimOversignedFields().contains(field) ? 1 : 0);
                    EXPECT_EQ(v.fields.count(name), expected) << name.toStdString();
                }
            }
            EXPECT_EQ(present.value(u"list-unsubscribe-post"_qs), c.oneClick && c.way != Way::TestSend ? 1 : 0);
            // 7-bit all through: no relay re-encodes the body.
            for (char ch : messages[i])
                ASSERT_LT(static_cast<unsigned char>(ch), 0x80);
        }
        for (qsizetype i = messages.size(); i < verdicts.size(); ++i)
            for (const DkimVerdict& v : verdicts[i])
                EXPECT_FALSE(v.ok) << "change " << i - messages.size() << " still verifies with " << v.selector.toStdString();
    }
}

// A new selector signs nothing until it is used, and using it waits for its record; the
// old record is shown as still needed. No message goes out unsigned on the way.
TEST_F(DkimSignTest, RotationNeverSendsUnsigned)
{
    ASSERT_EQ(cli({u"dkim"_qs, u"use"_qs, u"--domain"_qs, kDomain, u"--selector"_qs, u"rsa1"_qs}), 0);
    const CliResult made = run({u"dkim"_qs, u"new"_qs, u"--magazine"_qs, QString::number(groupMag_), u"--selector"_qs,
                                u"rsa2"_qs});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    OpenStore(StoreFilePath());
    const QList<DkimKeySet> sets = LoadDkimKeys(kDomain);
    CloseStore();
    const auto rsa2 = std::find_if(sets.begin(), sets.end(), [](const DkimKeySet& s) { return s.name == u"rsa2"; });
    ASSERT_NE(rsa2, sets.end());
    // The record to publish, as the name and 255-byte quoted strings.
    EXPECT_TRUE(made.out.contains(u"名前: rsa2._domainkey.example.test"_qs)) << made.out.toStdString();
    EXPECT_TRUE(made.out.contains(u"値: "_qs + QuotedDkimRecord(rsa2->records[0].recordText()))) << made.out.toStdString();

    const auto sendOne = [&] {
        EXPECT_EQ(cli({u"send"_qs, u"--magazine"_qs, QString::number(groupMag_), u"--subject"_qs, u"号"_qs,
                       u"--body-file"_qs, bodyFile(u"[member name] 様"_qs), u"--yes"_qs}),
                  0);
        QStringList selectors;
        for (const QList<DkimVerdict>& signatures : VerifyDkim(newMail(kMembers, 1), dns_->address())) {
            EXPECT_EQ(signatures.size(), 1);
            for (const DkimVerdict& v : signatures) {
                EXPECT_TRUE(v.ok);
                selectors << v.selector;
            }
        }
        selectors.removeDuplicates();
        return selectors;
    };

    // Not yet in DNS: refused, with the record to publish; the old key signs meanwhile.
    const CliResult early = run({u"dkim"_qs, u"use"_qs, u"--domain"_qs, kDomain, u"--selector"_qs, u"rsa2"_qs});
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_TRUE(early.err.contains(u"rsa2._domainkey.example.test: DNS にレコードなし"_qs)) << early.err.toStdString();
    EXPECT_TRUE(early.err.contains(QuotedDkimRecord(rsa2->records[0].recordText())));
    EXPECT_EQ(sendOne(), QStringList{u"rsa1"_qs});

    // Another key at the name (a typing mistake, an old record) is refused too.
    DkimKeySet other = *rsa2;
    other.records[0].publicKey = rsa_.records[0].publicKey;
    serve({rsa_, ed_, other});
    const CliResult wrong = run({u"dkim"_qs, u"use"_qs, u"--domain"_qs, kDomain, u"--selector"_qs, u"rsa2"_qs});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.err.contains(u"DNS のレコードが違う鍵"_qs)) << wrong.err.toStdString();

    serve({rsa_, ed_, *rsa2});
    const CliResult used = run({u"dkim"_qs, u"use"_qs, u"--domain"_qs, kDomain, u"--selector"_qs, u"rsa2"_qs});
    ASSERT_EQ(used.exitCode, 0) << used.err.toStdString();
    EXPECT_TRUE(used.out.contains(u"rsa1._domainkey.example.test は、送ったメールの確認に使われるため、あと数日"_qs))
        << used.out.toStdString();
    EXPECT_EQ(sendOne(), QStringList{u"rsa2"_qs});

    const CliResult shown = run({u"dkim"_qs, u"show"_qs, u"--domain"_qs, kDomain});
    ASSERT_EQ(shown.exitCode, 0);
    const QStringList lines = shown.out.split(u'\n', Qt::SkipEmptyParts);
    const auto row = [&](const QString& selector) {
        for (const QString& line : lines)
            if (line.section(u'\t', 1, 1) == selector)
                return line.split(u'\t');
        return QStringList();
    };
    EXPECT_EQ(row(u"rsa1"_qs).value(3), u"旧鍵: DNS のレコードはあと数日必要です"_qs);
    EXPECT_EQ(row(u"rsa2"_qs).value(3), u"署名中"_qs);
    EXPECT_EQ(row(u"rsa2"_qs).value(4), u"一致"_qs);
    EXPECT_EQ(row(u"ed1"_qs).value(3), u"DNS の登録待ち"_qs);
    EXPECT_EQ(row(u"ed1-rsa"_qs).value(4), u"一致"_qs);

    // The record gone from DNS: the send still goes, signed, and says what will happen.
    serve({rsa_, ed_});
    const CliResult warned = run({u"send"_qs, u"--magazine"_qs, QString::number(groupMag_), u"--subject"_qs, u"号"_qs,
                                  u"--body-file"_qs, bodyFile(u"[member name] 様"_qs), u"--yes"_qs});
    EXPECT_EQ(warned.exitCode, 0);
    EXPECT_TRUE(warned.err.contains(u"DKIM レコード rsa2._domainkey.example.test が DNS にありません"_qs))
        << warned.err.toStdString();
    newMail(kMembers, 1);
}

// A key that cannot be read stops every way out before anything is recorded or sent.
TEST_F(DkimSignTest, AnUnreadableKeyRefusesBeforeAnythingIsRecorded)
{
    ASSERT_EQ(cli({u"dkim"_qs, u"use"_qs, u"--domain"_qs, kDomain, u"--selector"_qs, u"rsa1"_qs}), 0);
    // The sealing key gone, as on another computer that got the store without it.
    const QString keyFile = PrivateHome() + u"/config/yorukana/secret-key";
    ASSERT_TRUE(QFile::exists(keyFile));
    const QString kept = keyFile + u".kept";
    ASSERT_TRUE(QFile::rename(keyFile, kept));
    const QString mag = QString::number(groupMag_);
    const QString body = bodyFile(u"[member name] 様"_qs);
    const QList<QStringList> ways{
        {u"send"_qs, u"--magazine"_qs, mag, u"--subject"_qs, u"号"_qs, u"--body-file"_qs, body, u"--yes"_qs},
        {u"send"_qs, u"--magazine"_qs, mag, u"--subject"_qs, u"号"_qs, u"--body-file"_qs, body, u"--dry-run"_qs,
         dir_.filePath(u"dry"_qs)},
        {u"send"_qs, u"--magazine"_qs, mag, u"--subject"_qs, u"号"_qs, u"--body-file"_qs, body, u"--proof"_qs,
         u"proof@example.test"_qs},
        {u"server"_qs, u"test"_qs, kFrom},
    };
    for (const QStringList& way : ways) {
        SCOPED_TRACE(way.join(u' ').toStdString());
        const CliResult r = run(way);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(u"DKIM 秘密鍵 (rsa1) を読めません"_qs)) << r.err.toStdString();
    }
    OpenStore(StoreFilePath());
    EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
    EXPECT_EQ(SelectInteger(u"select count(*) from MagHist"_qs), 0);
    CloseStore();
    EXPECT_FALSE(QDir(dir_.filePath(u"dry"_qs)).exists() && !QDir(dir_.filePath(u"dry"_qs)).isEmpty());
    ASSERT_TRUE(QFile::rename(kept, keyFile));
    // Nothing reached the relay: the next message each member gets is the one sent now.
    ASSERT_EQ(cli({u"send"_qs, u"--magazine"_qs, mag, u"--subject"_qs, u"号"_qs, u"--body-file"_qs, body, u"--yes"_qs}),
              0);
    EXPECT_EQ(newMail(kMembers, 1).size(), kMembers.size());
    EXPECT_EQ(newMail({u"proof"_qs, u"news"_qs}, 0).size(), 0);
}

// Export and import move a domain's keys to another computer (another user's sealing key);
// the file is its owner's alone and the private key appears nowhere else: not in what the
// program prints, its error log, a backup, the store file or the process list.
TEST_F(DkimSignTest, TheKeyMovesOnlyByItsFileAndShowsNowhereElse)
{
    ASSERT_EQ(cli({u"dkim"_qs, u"use"_qs, u"--domain"_qs, kDomain, u"--selector"_qs, u"ed1"_qs}), 0);
    const QString file = dir_.filePath(u"keys.txt"_qs);
    const CliResult exported = run({u"dkim"_qs, u"export"_qs, u"--domain"_qs, kDomain, file});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_TRUE(exported.err.contains(u"暗号化されずに入っています"_qs));
    EXPECT_EQ(QFile(file).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile keys(file);
    ASSERT_TRUE(keys.open(QIODevice::ReadOnly));
    const QByteArray exportText = keys.readAll();
    keys.close();
    // The lines of the private keys, long enough to be nothing but key.
    QList<QByteArray> secretLines;
    for (const QByteArray& line : exportText.split('\n'))
        if (line.size() >= 40 && !line.startsWith("-----") && !line.contains(' '))
            secretLines << line;
    ASSERT_GE(secretLines.size(), 3);  // Ed25519 has one line, RSA 2048 some 25

    // A send watched while it runs, a backup, and the other commands' output.
    const QString backup = dir_.filePath(u"store.bak"_qs);
    QProcess send;
    send.start(QStringLiteral(YORUKANA_CLI_PATH),
               {u"send"_qs, u"--magazine"_qs, QString::number(groupMag_), u"--subject"_qs, u"号"_qs, u"--body-file"_qs,
                bodyFile(u"[member name] 様"_qs), u"--yes"_qs});
    ASSERT_TRUE(send.waitForStarted());
    QByteArray seenInProcess;
    for (const char* part : {"cmdline", "environ"}) {
        QFile proc(u"/proc/"_qs + QString::number(send.processId()) + u'/' + QLatin1String(part));
        if (proc.open(QIODevice::ReadOnly))
            seenInProcess += proc.readAll();
    }
    ASSERT_TRUE(send.waitForFinished(60000));
    EXPECT_EQ(send.exitCode(), 0);
    outputs_ << QString::fromUtf8(send.readAllStandardOutput() + send.readAllStandardError());
    newMail(kMembers, 1);
    cli({u"dkim"_qs, u"show"_qs});
    cli({u"server"_qs, u"test"_qs, kFrom});
    newMail({u"news"_qs}, 1);
    cli({u"backup"_qs, backup});

    QByteArray everything = seenInProcess + outputs_.join(u'\n').toUtf8();
    const auto readAll = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    everything += readAll(backup);
    for (QDirIterator it(PrivateHome(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (!path.endsWith(u"secret-key"_qs))  // the sealing key itself, which seals them
            everything += readAll(path);
    }
    for (const QByteArray& line : secretLines)
        EXPECT_FALSE(everything.contains(line)) << "a line of the private key showed: " << line.toStdString();
    // The backup says the domain had its keys, sealed.
    const QString backupText = QString::fromUtf8(readAll(backup));
    EXPECT_TRUE(backupText.contains(u"'example.test','ed1','ed1','ed25519'"_qs));
    EXPECT_TRUE(backupText.contains(u"'sealed:1:"_qs));

    // Another computer: a fresh store, another user's sealing key.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir elsewhere;
    qputenv("XDG_CONFIG_HOME", elsewhere.path().toUtf8());
    MakeFreshDataStore();
    OpenStore(StoreFilePath());
    MagazineRecord magazine = TestMagazine();
    magazine.address = kFrom;
    const int mag = AddTestMagazine(magazine);
    AddTestMember(mag, u"読者"_qs, u"m1@example.test"_qs);
    CloseStore();
    cli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"127.0.0.1"_qs, u"--port"_qs, QString::number(relay_->port())});
    const CliResult wrongDomain = run({u"dkim"_qs, u"import"_qs, u"--domain"_qs, u"other.test"_qs, file});
    EXPECT_EQ(wrongDomain.exitCode, 1);
    EXPECT_TRUE(wrongDomain.err.contains(u"ドメイン example.test の鍵です"_qs)) << wrongDomain.err.toStdString();
    const CliResult imported = run({u"dkim"_qs, u"import"_qs, u"--domain"_qs, kDomain, file});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.out.contains(u"2 組取り込みました"_qs)) << imported.out.toStdString();
    EXPECT_TRUE(imported.err.contains(u"暗号化されずに入っています"_qs));
    const CliResult again = run({u"dkim"_qs, u"import"_qs, u"--domain"_qs, kDomain, file});
    EXPECT_TRUE(again.out.contains(u"0 組取り込みました (2 組は取り込み済み)"_qs)) << again.out.toStdString();
    cli({u"send"_qs, u"--magazine"_qs, QString::number(mag), u"--subject"_qs, u"号"_qs, u"--body-file"_qs,
         bodyFile(u"[member name] 様"_qs), u"--yes"_qs});
    const QList<QList<DkimVerdict>> verdicts = VerifyDkim(newMail({u"m1"_qs}, 1), dns_->address());
    qputenv("XDG_CONFIG_HOME", config);
    ASSERT_EQ(verdicts.size(), 1);
    ASSERT_EQ(verdicts[0].size(), 2);
    EXPECT_TRUE(verdicts[0][0].ok && verdicts[0][1].ok);
}

}  // namespace dkim_sign_test
