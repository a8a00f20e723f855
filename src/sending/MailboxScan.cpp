/*
 * Turns the mails of a POP3 mailbox, and the refusals a send recorded, into bounce counts, pauses
 * and unsubscriptions for one magazine. ReadMailbox builds a ScanPlan and changes no member;
 * ApplyScan carries the plan out. Planner judges the mails in order with running counts, so each
 * verdict shows the state after the items before it. ApplyScan checks each item against the
 * database again, commits, writes the log and only then removes messages in a second session.
 * ScannedMail and UnreadableMail hold UIDs by account and carry what one scan learned to the next.
 */
#include "sending/MailboxScan.h"

#include "mail/MailError.h"
#include "mail/Pop3Client.h"
#include "mail/ReturnedMail.h"
#include "members/Suppression.h"
#include "platform/DateText.h"
#include "platform/Folders.h"
#include "platform/LogFile.h"
#include "platform/PlainText.h"
#include "platform/TextFile.h"
#include "sending/MailThread.h"
#include "sending/RecipientOutcomes.h"
#include "sending/Unsubscribe.h"
#include "store/ConsentRecord.h"
#include "store/Store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <optional>
#include <vector>

namespace yorukana {

// The wording for people, used in the scan log. The empty string at the end is reached only by a
// value outside the listed verdicts.
QString VerdictText(ScanVerdict verdict)
{
    switch (verdict) {
    case ScanVerdict::Bounce:
        return u"返送"_qs;
    case ScanVerdict::BouncePause:
        return u"返送 (配信停止に)"_qs;
    case ScanVerdict::Refusal:
        return u"送信時の拒否"_qs;
    case ScanVerdict::RefusalPause:
        return u"送信時の拒否 (配信停止に)"_qs;
    case ScanVerdict::Unsubscribe:
        return u"配信停止の依頼"_qs;
    case ScanVerdict::OtherMagazine:
        return u"ほかのマガジン"_qs;
    case ScanVerdict::Untied:
        return u"発行と結び付かない"_qs;
    case ScanVerdict::Ignored:
        return u"対象外"_qs;
    case ScanVerdict::Unreadable:
        return u"読めないメール"_qs;
    case ScanVerdict::Handled:
        return u"処理済み"_qs;
    }
    return {};
}

// One lowercase ASCII word for each verdict, independent of the Japanese wording in VerdictText.
QString VerdictName(ScanVerdict verdict)
{
    switch (verdict) {
    case ScanVerdict::Bounce:
        return u"bounce"_qs;
    case ScanVerdict::BouncePause:
        return u"bounce-pause"_qs;
    case ScanVerdict::Refusal:
        return u"refusal"_qs;
    case ScanVerdict::RefusalPause:
        return u"refusal-pause"_qs;
    case ScanVerdict::Unsubscribe:
        return u"unsubscribe"_qs;
    case ScanVerdict::OtherMagazine:
        return u"other-magazine"_qs;
    case ScanVerdict::Untied:
        return u"untied"_qs;
    case ScanVerdict::Ignored:
        return u"ignored"_qs;
    case ScanVerdict::Unreadable:
        return u"unreadable"_qs;
    case ScanVerdict::Handled:
        return u"handled"_qs;
    }
    return {};
}

// True when ApplyScan has work to do for the item, which includes removing its message. Handled
// belongs here although it changes no member: its message still has to leave the mailbox. The
// false group stays on the server untouched and is read again by the next scan.
bool Acts(ScanVerdict verdict)
{
    switch (verdict) {
    case ScanVerdict::Bounce:
    case ScanVerdict::BouncePause:
    case ScanVerdict::Refusal:
    case ScanVerdict::RefusalPause:
    case ScanVerdict::Unsubscribe:
    case ScanVerdict::Handled:
        return true;
    case ScanVerdict::OtherMagazine:
    case ScanVerdict::Untied:
    case ScanVerdict::Ignored:
    case ScanVerdict::Unreadable:
        return false;
    }
    return false;
}

namespace {

// Applies to both sessions: the read and the later removal.
constexpr int kScanTimeoutMs = 60000;

// A refusal the send recorded is a row of its own, not a message.
const QString kSendSource = u"send"_qs;

// The mailbox the UIDLs belong to: one account's names mean nothing on another.
QString AccountKey(const ScanAccount& account)
{
    // The port is part of the key, so the same user and server on another port start with no
    // remembered UIDs.
    return account.user + u'@' + account.server + u':' + QString::number(account.port);
}

// Mail text passes through here before it reaches a log line. simplified() first turns line breaks
// and runs of spaces into single spaces, so only the control characters that remain are made
// visible.
QString OneLine(const QString& text)
{
    return ShowControlCharacters(text.simplified());
}

struct ScannedMagazine {
    QString name;
    QString address;
};

std::optional<ScannedMagazine> ReadScannedMagazine(int magIdx)
{
    Query q;
    q.add(u"select MagName, Adrs from Magzine where MagIdx = :mag"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.open();
    if (q.eof())
        return std::nullopt;
    return ScannedMagazine{q.text(0), q.text(1)};
}

struct ScanMember {
    int userIdx = 0;
    QString address;
    bool paused = false;
};

// ASCII case ignored, as mail systems treat the addresses a magazine holds. A report
// mostly quotes the address as it was sent: the exact form is looked up by the index
// first, and only an address found nowhere that way makes a pass over the magazine.
std::optional<ScanMember> MemberByAddress(int magIdx, const QString& address)
{
    if (address.isEmpty())
        return std::nullopt;
    for (const QString& match : {u"UserAdrs = :adrs"_qs, u"lower(UserAdrs) = lower(:adrs)"_qs}) {
        Query q;
        q.add(u"select UserIdx, UserAdrs, Sleep from MagUser where MagIdx = :mag and "_qs + match);
        // When several members share an address the lowest number wins, so a read and a later read
        // settle on the same member.
        q.add(u"order by UserIdx limit 1"_qs);
        q.bind(u":mag"_qs, magIdx);
        q.bind(u":adrs"_qs, address);
        q.open();
        if (!q.eof())
            return ScanMember{int(q.integer(0)), q.text(1), q.integer(2) == 1};
    }
    return std::nullopt;
}

// Looks the member up afresh at each call, which ApplyScan relies on to see pauses and address
// changes made since the plan was built.
std::optional<ScanMember> MemberByNumber(int magIdx, int userIdx)
{
    Query q;
    q.add(u"select UserIdx, UserAdrs, Sleep from MagUser where MagIdx = :mag and UserIdx = :user"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":user"_qs, userIdx);
    q.open();
    if (q.eof())
        return std::nullopt;
    return ScanMember{int(q.integer(0)), q.text(1), q.integer(2) == 1};
}

// The members that had this number until a pair that shared it was renumbered
// (store/MemberNumbers.h): a token of a message sent before names them by it.
std::vector<ScanMember> MembersRenumberedFrom(int magIdx, int oldUserIdx)
{
    Query q;
    q.add(u"select U.UserIdx, U.UserAdrs, U.Sleep from MemberRenumbering R"_qs);
    q.add(u"join MagUser U on U.MagIdx = R.MagIdx and U.UserIdx = R.NewUserIdx"_qs);
    q.add(u"where R.MagIdx = :mag and R.OldUserIdx = :user order by R.rowid"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":user"_qs, oldUserIdx);
    std::vector<ScanMember> members;
    for (q.open(); !q.eof(); q.next())
        members.push_back(ScanMember{int(q.integer(0)), q.text(1), q.integer(2) == 1});
    return members;
}

// A MagHist row of any outcome is enough, so an issue the server refused counts as sent to the
// member too.
bool WasSentTo(int magIdx, int magCnt, int userIdx)
{
    Query q;
    q.add(u"select exists (select 1 from MagHist where MagIdx = :mag and MagCnt = :cnt and MagUser = :user)"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":cnt"_qs, magCnt);
    q.bind(u":user"_qs, userIdx);
    q.open();
    return q.integer(0) != 0;
}

// Cleared rows are left out, so after a reset the count starts again from zero, while IssueCounted
// still knows the old issues.
int BounceCount(int magIdx, int userIdx)
{
    Query q;
    q.add(u"select count(*) from Bounce where MagIdx = :mag and UserIdx = :user and Cleared = 0"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":user"_qs, userIdx);
    q.open();
    return int(q.integer(0));
}

// Cleared rows count too: an issue counted before a reset is never counted again.
bool IssueCounted(int magIdx, int userIdx, int magCnt)
{
    Query q;
    q.add(u"select exists (select 1 from Bounce where MagIdx = :mag and UserIdx = :user and MagCnt = :cnt)"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":user"_qs, userIdx);
    q.bind(u":cnt"_qs, magCnt);
    q.open();
    return q.integer(0) != 0;
}

// The messages earlier reads could not take whole, with why: never downloaded again.
QHash<QString, QString> RememberedUnreadable(const QString& account)
{
    QHash<QString, QString> reasons;
    Query q;
    q.add(u"select Uid, Reason from UnreadableMail where Account = :acc"_qs);
    q.bind(u":acc"_qs, account);
    for (q.open(); !q.eof(); q.next())
        reasons.insert(q.text(0), q.text(1));
    return reasons;
}

// Remembers what this read could not take whole and, when it saw the whole list, forgets
// what the server no longer keeps.
void RememberUnreadable(const QString& account, const QHash<QString, QString>& found, const QSet<QString>& listed,
                        bool wholeList)
{
    // Read again here, so a UID already stored is skipped below and keeps its first reason and
    // date.
    const QHash<QString, QString> known = RememberedUnreadable(account);
    Transaction transaction;
    for (auto it = found.begin(); it != found.end(); ++it) {
        if (known.contains(it.key()))
            continue;
        Query remember;
        remember.add(u"insert into UnreadableMail (Account, Uid, Reason, ScanDate) values (:acc, :uid, :why, :date)"_qs);
        remember.bind(u":acc"_qs, account);
        remember.bind(u":uid"_qs, it.key());
        remember.bind(u":why"_qs, it.value());
        remember.bind(u":date"_qs, TodayText());
        remember.execute();
    }
    // After a stopped read, a UID missing from the listed set may simply not have been reached, so
    // nothing can be forgotten then.
    if (wholeList) {
        for (auto it = known.begin(); it != known.end(); ++it) {
            if (listed.contains(it.key()))
                continue;
            Query forget;
            forget.add(u"delete from UnreadableMail where Account = :acc and Uid = :uid"_qs);
            forget.bind(u":acc"_qs, account);
            forget.bind(u":uid"_qs, it.key());
            forget.execute();
        }
    }
    transaction.commit();
}

// The sender and subject of a message read no further, from its header alone.
void FillFromHeader(Pop3Mailbox& mailbox, const Pop3Message& message, ScanItem& item)
{
    // Only ReturnedMailError is swallowed, leaving sender and subject empty. An exception of
    // another type passes through and ends the read.
    try {
        const ReturnedMail mail = ReadReturnedMail(mailbox.header(message));
        item.sender = mail.sender;
        item.subject = mail.subject;
    } catch (const ReturnedMailError&) {
        // A header that cannot be read either: the reason already says the mail is unreadable.
    }
}

QSet<QString> RememberedUids(const QString& account)
{
    QSet<QString> uids;
    Query q;
    q.add(u"select Uid from ScannedMail where Account = :acc"_qs);
    q.bind(u":acc"_qs, account);
    for (q.open(); !q.eof(); q.next())
        uids.insert(q.text(0));
    return uids;
}

// Another magazine of this store whose address the mail went to and of which the sender
// is a member; 0 when none.
int OtherMagazineAsked(int magIdx, const ReturnedMail& mail)
{
    Query q;
    // The order decides between several matches: the magazine with the lowest number is the one
    // named.
    q.add(u"select MagIdx, Adrs from Magzine where MagIdx <> :mag order by MagIdx"_qs);
    q.bind(u":mag"_qs, magIdx);
    for (q.open(); !q.eof(); q.next()) {
        const QString address = q.text(1);
        const bool addressed = std::any_of(mail.recipients.begin(), mail.recipients.end(), [&](const QString& r) {
            // A magazine without an address matches no recipient, even an empty one.
            return !address.isEmpty() && r.compare(address, Qt::CaseInsensitive) == 0;
        });
        // Both conditions must hold for the same magazine. One that was addressed but does not
        // know the sender is passed over and the search goes on.
        if (addressed && MemberByAddress(int(q.integer(0)), mail.sender))
            return int(q.integer(0));
    }
    return 0;
}

// What a scan decides, message by message, and the counts as they would stand.
class Planner {
public:
    Planner(int magIdx, const ScannedMagazine& magazine, int bounceLimit)
        : magIdx_(magIdx), magazine_(magazine), limit_(bounceLimit), identity_(ReadStoreIdentity())
    {
    }

    // Appends at least one item for each mail, and one for each failed address of a bounce report,
    // all with the same UID. The order of calls matters, since counts and pauses of earlier mails
    // affect the verdicts of later ones.
    void add(const QString& uid, const ReturnedMail& mail, QList<ScanItem>& items)
    {
        ScanItem item;
        item.uid = uid;
        item.sender = mail.sender;
        item.subject = mail.subject;
        // A report is a bounce whatever it says of itself; an automatic reply quoting a
        // subject never asks for anything.
        if (mail.isBounce)
            addBounces(item, mail, items);
        else if (mail.automatic)
            items << with(item, ScanVerdict::Ignored, u"自動応答のメールです (配信停止の依頼とは見なしません)"_qs);
        else
            items << request(item, mail);
    }

    // The send's 5xx refusals of issues not counted yet for the member.
    void addRefusals(QList<ScanItem>& items)
    {
        // Starts from MagHist, so these items have no UID. The stored Bounce rows are excluded in
        // the query, cleared ones included; bounces found by this scan are not stored yet and are
        // caught by count() below.
        Query q;
        q.add(u"select H.MagCnt, H.MagUser, U.UserAdrs from MagHist H"_qs);
        q.add(u"join MagUser U on U.MagIdx = H.MagIdx and U.UserIdx = H.MagUser"_qs);
        q.add(u"where H.MagIdx = :mag and H.SendComplete = :refused"_qs);
        q.add(u"and not exists (select 1 from Bounce B where B.MagIdx = H.MagIdx and B.UserIdx = H.MagUser"_qs);
        q.add(u"                and B.MagCnt = H.MagCnt)"_qs);
        // Issues go in rising order, so the pause falls on the one that reaches the limit. With a
        // limit of 3 and 2 bounces on record, refusals of issues 7 and 8 give RefusalPause at 3
        // for issue 7 and plain Refusal at 4 for issue 8.
        q.add(u"order by H.MagCnt, H.rowid"_qs);
        q.bind(u":mag"_qs, magIdx_);
        q.bind(u":refused"_qs, int(StoredOutcome::Refused));
        for (q.open(); !q.eof(); q.next()) {
            ScanItem item;
            item.magCnt = int(q.integer(0));
            item.userIdx = int(q.integer(1));
            item.address = q.text(2);
            item.status = u"5xx"_qs;
            item.detail = u"送信時にサーバーが宛先を拒否しました (エラーログを参照)"_qs;
            if (!count(item, ScanVerdict::Refusal, ScanVerdict::RefusalPause))
                continue;  // a bounce of this scan counted the issue already
            items << item;
        }
    }

private:
    void addBounces(const ScanItem& base, const ReturnedMail& mail, QList<ScanItem>& items)
    {
        // A report without a permanent failure still yields an item, so the list accounts for the
        // message, but nothing is counted.
        if (mail.hardBounces.isEmpty()) {
            items << with(base, ScanVerdict::Ignored, u"一時的な不達の通知です (配信の遅れ、4.x.x)"_qs);
            return;
        }
        // The List-Id tells store and magazine, the Message-ID tells magazine and issue. When both
        // are there the List-Id decides whose mail it was, and the Message-ID only adds the issue.
        const std::optional<ListIdOrigin> list = ParseListId(mail.originalListId);
        const std::optional<IssueTag> tag = ParseIssueMessageId(mail.originalMessageId);
        for (const HardBounce& bounce : mail.hardBounces) {
            ScanItem item = base;
            item.address = bounce.address;
            // An empty status is shown as the name of the header, so the log and the Bounce row
            // still say what the failure rests on.
            item.status = bounce.status.isEmpty() ? u"X-Failed-Recipients"_qs : bounce.status;
            const QString what = OneLine(item.status + u' ' + bounce.diagnostic);
            // Magazine numbers mean something only within one store, so the store is compared
            // before the number.
            if (list && list->storeId != identity_.id) {
                items << with(item, ScanVerdict::Untied,
                              u"ほかのストアから送ったメールの返送です (List-Id "_qs + OneLine(mail.originalListId) + u')');
                continue;
            }
            if (list && list->magIdx != magIdx_) {
                items << with(item, ScanVerdict::OtherMagazine,
                              u"マガジン番号 "_qs + QString::number(list->magIdx) + u" の発行の返送です");
                continue;
            }
            if (!list && !tag) {
                items << with(item, ScanVerdict::Untied, u"元のメールの List-Id も Message-ID も発行を示していません: "_qs + what);
                continue;
            }
            // Past this check the report belongs to this magazine, by its List-Id or, without one,
            // by its Message-ID.
            if (!list && tag->magIdx != magIdx_) {
                // Without a List-Id the Message-ID alone says whose it is, when the store sent it.
                const std::optional<ScanMember> other = MemberByAddress(tag->magIdx, bounce.address);
                // The history must show the issue going to that address before another magazine is
                // named; a number in the Message-ID alone is not enough.
                if (other && WasSentTo(tag->magIdx, tag->magCnt, other->userIdx))
                    items << with(item, ScanVerdict::OtherMagazine,
                                  u"マガジン番号 "_qs + QString::number(tag->magIdx) + u" の発行の返送です");
                else
                    items << with(item, ScanVerdict::Untied, u"元のメールの Message-ID がこのストアの発行と合いません: "_qs + what);
                continue;
            }
            const std::optional<ScanMember> member = MemberByAddress(magIdx_, bounce.address);
            if (!member) {
                items << with(item, ScanVerdict::Ignored, u"このマガジンのメンバーのアドレスではありません: "_qs + what);
                continue;
            }
            // From here the item carries the member's own number and the address as stored, which
            // may differ in case from the one the report quotes.
            item.userIdx = member->userIdx;
            item.address = member->address;
            noteMember(*member);
            // The issue is trusted only when the tag names this magazine and the history has the
            // member under that issue.
            const bool issueKnown = tag && tag->magIdx == magIdx_ && WasSentTo(magIdx_, tag->magCnt, member->userIdx);
            // With a matching List-Id the bounce counts even if the issue cannot be told. Without
            // one, the unconfirmed Message-ID was the only link, so the item stays untied.
            if (!list && !issueKnown) {
                items << with(item, ScanVerdict::Untied, u"元のメールの Message-ID がこのストアの発行と合いません: "_qs + what);
                continue;
            }
            // Zero means the issue is unknown. count() and the insert in ApplyScan then tell
            // bounces apart by message UID instead of by issue.
            item.magCnt = issueKnown ? tag->magCnt : 0;
            item.detail = what;
            // An item counted before keeps the Bounce verdict and is still listed, so ApplyScan
            // adds no row for it but does remove its message.
            if (!count(item, ScanVerdict::Bounce, ScanVerdict::BouncePause))
                item.detail = u"この発行の返送は数え済みです: "_qs + what;
            items << item;
        }
    }

    // Tries the token in the subject first, as it proves the member whatever address the mail came
    // from. Only without a readable token does a bare subject count, and then the recipient and
    // the sender must both fit.
    ScanItem request(ScanItem item, const ReturnedMail& mail)
    {
        // Matches anywhere in the subject, so a reply prefix does no harm: "Re: unsubscribe abc"
        // captures "abc". Static, so the pattern is built once.
        static const QRegularExpression tokenForm(u"unsubscribe\\s+(\\S+)"_qs, QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = tokenForm.match(mail.subject);
        if (m.hasMatch()) {
            const QString token = m.captured(1);
            // When the captured word is no token, control falls through to the bare subjects.
            // "unsubscribe me" then fails the exact comparison there and ends as Ignored.
            if (const std::optional<TokenMember> named = ParseUnsubscribeToken(token)) {
                // Decided from the number in the token alone. That is enough because OtherMagazine
                // changes nothing and leaves the mail for a scan of that magazine.
                if (named->magIdx != magIdx_)
                    return with(item, ScanVerdict::OtherMagazine,
                                u"マガジン番号 "_qs + QString::number(named->magIdx) + u" の配信停止の依頼です");
                // The token was made with the number the member had then, and the address.
                std::vector<ScanMember> candidates;
                // The present holder of the number comes first, then the members renumbered away
                // from it. Several can qualify by number, and the check against each address picks
                // the right one.
                if (const std::optional<ScanMember> member = MemberByNumber(magIdx_, named->userIdx))
                    candidates.push_back(*member);
                for (const ScanMember& renumbered : MembersRenumberedFrom(magIdx_, named->userIdx))
                    candidates.push_back(renumbered);
                for (const ScanMember& member : candidates)
                    if (IsUnsubscribeTokenOf(token, identity_, magIdx_, named->userIdx, member.address))
                        return unsubscribe(item, member, u"件名の配信停止の印"_qs);
                // A token that parses but fits no candidate ends here. The sender's address is not
                // tried as a second way in.
                return with(item, ScanVerdict::Ignored, u"配信停止の依頼の印が、このマガジンのメンバーのものではありません"_qs);
            }
        }
        const QString subject = mail.subject.trimmed();
        // The whole trimmed subject must be the word, so a mail that merely mentions unsubscribing
        // is not taken as a request.
        const bool asks = subject.compare(u"unsubscribe"_qs, Qt::CaseInsensitive) == 0 || subject == u"配信停止"_qs;
        if (!asks)
            return with(item, ScanVerdict::Ignored, u"返送でも配信停止の依頼でもありません"_qs);
        const bool addressed = !magazine_.address.isEmpty()
            && std::any_of(mail.recipients.begin(), mail.recipients.end(), [&](const QString& r) {
                   return r.compare(magazine_.address, Qt::CaseInsensitive) == 0;
               });
        // The sender is looked up only when the mail was addressed to this magazine; otherwise a
        // member writing to another magazine would be unsubscribed from this one.
        const std::optional<ScanMember> member = addressed ? MemberByAddress(magIdx_, mail.sender) : std::nullopt;
        if (member)
            return unsubscribe(item, *member, u"メンバーのアドレスからの依頼"_qs);
        // Asked last, so a mail sent to the addresses of two magazines by a member of both counts
        // for the one being scanned.
        if (const int other = OtherMagazineAsked(magIdx_, mail))
            return with(item, ScanVerdict::OtherMagazine,
                        u"マガジン番号 "_qs + QString::number(other) + u" の配信停止の依頼です");
        return with(item, ScanVerdict::Ignored,
                    addressed ? u"差出人がこのマガジンのメンバーではありません"_qs
                              : u"このマガジンのアドレスに宛てたメールではありません"_qs);
    }

    ScanItem unsubscribe(ScanItem item, const ScanMember& member, const QString& how)
    {
        item.verdict = ScanVerdict::Unsubscribe;
        item.userIdx = member.userIdx;
        item.address = member.address;
        // Loads the stored count, which the bounces field on the next line reads.
        noteMember(member);
        item.bounces = counts_.value(member.userIdx);
        item.detail = how;
        // A later bounce of the same member is still counted but no longer gets a pausing verdict.
        paused_.insert(member.userIdx);
        return item;
    }

    // Takes the item by value, so the caller's base item stays unchanged for the next failed
    // address.
    static ScanItem with(ScanItem item, ScanVerdict verdict, const QString& detail)
    {
        item.verdict = verdict;
        item.detail = detail;
        return item;
    }

    void noteMember(const ScanMember& member)
    {
        // An entry in counts_ means the member is loaded. Loading again would lose what this scan
        // added: with 2 stored and 1 counted now, the 3 would fall back to 2.
        if (counts_.contains(member.userIdx))
            return;
        counts_.insert(member.userIdx, BounceCount(magIdx_, member.userIdx));
        if (member.paused)
            paused_.insert(member.userIdx);
    }

    // Counts the item against its member; false when its issue, or its message, was
    // counted already (the item then counts nothing).
    bool count(ScanItem& item, ScanVerdict counted, ScanVerdict pausing)
    {
        // Refusals arrive without a noteMember call, so their member is loaded here. Without this
        // the count would start at 0 and ignore the stored bounces.
        if (!counts_.contains(item.userIdx)) {
            if (const std::optional<ScanMember> member = MemberByNumber(magIdx_, item.userIdx))
                noteMember(*member);
        }
        // Issues and messages share one set. The prefix keeps a message whose UID is "12" apart
        // from issue 12.
        const QString key = item.magCnt > 0 ? QString::number(item.magCnt) : u"uid:"_qs + item.uid;
        QSet<QString>& seen = counted_[item.userIdx];
        // The set covers this scan, the two queries cover earlier ones. Two reports about one
        // issue therefore count once, while two with unknown issues count separately because their
        // UIDs differ.
        const bool before = seen.contains(key) || (item.magCnt > 0 && IssueCounted(magIdx_, item.userIdx, item.magCnt))
            || (item.magCnt == 0 && sourceCounted(item.userIdx, item.uid));
        // Set before the early return, so an item that counts nothing still has an acting verdict.
        item.verdict = counted;
        if (before) {
            item.bounces = counts_.value(item.userIdx);
            return false;
        }
        seen.insert(key);
        const int n = ++counts_[item.userIdx];
        item.bounces = n;
        // With a limit of 3 and 2 stored, the next bounce gives n = 3 and the pausing verdict; the
        // one after gives n = 4 but finds the member in paused_ and stays plain. A limit of 1 or
        // less pauses at the first bounce.
        if (n >= limit_ && !paused_.contains(item.userIdx)) {
            item.verdict = pausing;
            paused_.insert(item.userIdx);
        }
        return true;
    }

    // For bounces of unknown issue, stored with MagCnt 0: the message UID in Source is then the
    // only thing that identifies them.
    bool sourceCounted(int userIdx, const QString& uid) const
    {
        Query q;
        q.add(u"select exists (select 1 from Bounce where MagIdx = :mag and UserIdx = :user and MagCnt = 0"_qs);
        q.add(u"               and Source = :source)"_qs);
        q.bind(u":mag"_qs, magIdx_);
        q.bind(u":user"_qs, userIdx);
        q.bind(u":source"_qs, uid);
        q.open();
        return q.integer(0) != 0;
    }

    int magIdx_;
    ScannedMagazine magazine_;
    int limit_;
    StoreIdentity identity_;
    QHash<int, int> counts_;             // by member: the count once the items so far apply
    QSet<int> paused_;                   // members paused now or by an item so far
    QHash<int, QSet<QString>> counted_;  // by member: issues (or messages) counted so far
};

ScannedMagazine RequireMagazine(int magIdx)
{
    const std::optional<ScannedMagazine> magazine = ReadScannedMagazine(magIdx);
    if (!magazine)
        throw Error(u"マガジン (番号 "_qs + QString::number(magIdx) + u") がありません。");
    return *magazine;
}

// Called before anything is read or written, so a missing setup stops both steps at the start. A
// password problem is passed on in its own words.
void RequireAccount(const ScanAccount& account)
{
    if (!account.configured())
        throw Error(u"返送メールを受け取るメールボックス (POP3) が設定されていません。"_qs);
    if (!account.passwordProblem.isEmpty())
        throw Error(account.passwordProblem);
}

QString ItemLine(const ScanItem& item)
{
    // Verdict and origin are present in each line; the fields after them appear only when set,
    // zero and empty meaning not known. An item without a UID is a refusal recorded by the send.
    QStringList fields{VerdictText(item.verdict), item.uid.isEmpty() ? u"(送信時)"_qs : item.uid};
    if (item.magCnt > 0)
        fields << u"発行番号 "_qs + QString::number(item.magCnt);
    if (item.userIdx > 0)
        fields << u"メンバー "_qs + QString::number(item.userIdx);
    // The failed or member address is preferred; the sender is shown only for items that have
    // none.
    if (!item.address.isEmpty())
        fields << OneLine(item.address);
    else if (!item.sender.isEmpty())
        fields << u"差出人: "_qs + OneLine(item.sender);
    if (item.bounces > 0)
        fields << u"返送 "_qs + QString::number(item.bounces) + u" 回";
    if (!item.subject.isEmpty())
        fields << u"件名: "_qs + OneLine(item.subject);
    if (!item.detail.isEmpty())
        fields << item.detail;
    return fields.join(u"  ");
}

QString ScanLogPath(const QDateTime& moment)
{
    // Hyphens separate the time because a Windows file name cannot hold a colon. The name is exact
    // to the second, so two scans within one second get the same path.
    return SendErrorLogFolder() + moment.toString(u"yyyy-MM-dd HH-mm-ss"_qs) + u"返送処理.txt";
}

// Written before the removal, so the last figure is the number of messages about to be removed,
// not those that were.
QString WriteScanLog(const ScanPlan& plan, const ScanAccount& account, const ScanResult& result, int toRemove)
{
    const QDateTime now = QDateTime::currentDateTime();
    QStringList lines;
    // The magazine may have been deleted since the read; the heading then gives its number.
    const std::optional<ScannedMagazine> magazine = ReadScannedMagazine(plan.magIdx);
    lines << u"返送処理 "_qs + now.toString(u"yyyy/MM/dd HH:mm:ss"_qs) + u"  マガジン: "
                 + (magazine ? OneLine(magazine->name) : QString::number(plan.magIdx)) + u"  メールボックス: "
                 + OneLine(AccountKey(account));
    if (plan.stopped)
        lines << u"読み込みを途中で止めたため、読んだ分だけを処理しました。"_qs;
    for (const ScanItem& item : plan.items)
        lines << ItemLine(item);
    lines << u"返送の記録 "_qs + QString::number(result.counted) + u" 件、返送による配信停止 "
                 + QString::number(result.paused) + u" 人、依頼による配信停止 " + QString::number(result.unsubscribed)
                 + u" 人、メールボックスから削除するメール " + QString::number(toRemove) + u" 通";
    const QString path = ScanLogPath(now);
    EnsureFolder(SendErrorLogFolder());
    QString text;
    // An existing file is kept and the new text follows after an empty line, so a second scan in
    // the same second does not overwrite the first.
    if (QFileInfo::exists(path))
        text = ReadTextFile(path) + u'\n';
    WriteLogFile(path, QString(text + lines.join(u'\n') + u'\n'));
    return path;
}

}  // namespace

// Builds the plan from one POP3 session. The only rows it writes are those of UnreadableMail,
// after the session has ended, so a plan that is dropped leaves members and bounces as they were.
ScanPlan ReadMailbox(int magIdx, const ScanAccount& account, const ScanProgress& progress, const ProtocolLog& log)
{
    RequireAccount(account);
    const ScannedMagazine magazine = RequireMagazine(magIdx);
    ScanPlan plan;
    plan.magIdx = magIdx;
    Planner planner(magIdx, magazine, account.bounceLimit);
    const QString accountKey = AccountKey(account);
    const QSet<QString> remembered = RememberedUids(accountKey);
    const QHash<QString, QString> unreadable = RememberedUnreadable(accountKey);
    QHash<QString, QString> foundUnreadable;
    QSet<QString> listed;

    Pop3Mailbox mailbox(Pop3OptionsFor(account, kScanTimeoutMs), log);
    mailbox.open();
    const QList<Pop3Message> messages = mailbox.messages();
    if (progress.step)
        progress.step(0, int(messages.size()));
    int done = 0;
    for (const Pop3Message& message : messages) {
        // Asked between messages, before the UID is noted as listed. Items read so far stay in the
        // plan and can still be applied.
        if (progress.stopRequested && progress.stopRequested()) {
            plan.stopped = true;
            break;
        }
        ScanItem item;
        item.uid = message.uid;
        listed.insert(message.uid);
        // Tested first, so a message whose bounces are already stored is neither downloaded nor
        // judged again; its item only brings about the removal.
        if (remembered.contains(message.uid)) {
            item.verdict = ScanVerdict::Handled;
            item.detail = u"前の処理で記録済みで、メールボックスから削除できていなかったメールです"_qs;
            plan.items << item;
        } else if (const auto known = unreadable.find(message.uid); known != unreadable.end()) {
            // Listed from its header alone: the whole message would fail again.
            item.verdict = ScanVerdict::Unreadable;
            item.detail = u"返送メールを読めません: "_qs + known.value() + u" (前の読み込みで読めなかったメールです)";
            FillFromHeader(mailbox, message, item);
            foundUnreadable.insert(message.uid, known.value());
            plan.items << item;
        } else if (message.size > kMaxReturnedMailBytes) {
            item.verdict = ScanVerdict::Unreadable;
            item.detail = u"返送メールを読めません: 大きすぎます ("_qs + QString::number(message.size) + u" バイト)";
            plan.items << item;
        } else {
            // Stays empty when the download fails, which skips the parsing below; an empty message
            // would still be parsed.
            std::optional<QByteArray> bytes;
            try {
                bytes = mailbox.retrieve(message, kMaxReturnedMailBytes);
            } catch (const Pop3UnreadableMessage& e) {
                // Read to its end and dropped: the session goes on, and the message is never
                // downloaded again while it stays.
                item.verdict = ScanVerdict::Unreadable;
                item.detail = u"返送メールを読めません: "_qs + e.text();
                FillFromHeader(mailbox, message, item);
                foundUnreadable.insert(message.uid, e.text());
                plan.items << item;
            }
            try {
                if (bytes)
                    planner.add(message.uid, ReadReturnedMail(*bytes), plan.items);
            } catch (const ReturnedMailError& e) {
                // The download worked and only the parsing failed, so the UID is not remembered
                // and the next scan downloads the message again.
                item.verdict = ScanVerdict::Unreadable;
                item.detail = OneLine(e.text());
                plan.items << item;
            }
        }
        if (progress.step)
            progress.step(++done, int(messages.size()));
    }
    // Reading removes nothing: the session ends without applying a removal.
    mailbox.quit();
    // Also runs when only old entries exist, since those gone from the server have to be
    // forgotten.
    if (!foundUnreadable.isEmpty() || !unreadable.isEmpty())
        RememberUnreadable(accountKey, foundUnreadable, listed, !plan.stopped);
    // Has to follow the messages: when a report and a refusal concern the same issue, the report
    // is counted first and the refusal dropped. It runs after a stopped read too, as it needs no
    // mailbox.
    planner.addRefusals(plan.items);
    return plan;
}

QString ScanResultLine(const ScanResult& result)
{
    QString line = u"返送処理: 返送の記録 "_qs + QString::number(result.counted) + u" 件、返送による配信停止 "
                   + QString::number(result.paused) + u" 人、依頼による配信停止 " + QString::number(result.unsubscribed)
                   + u" 人、メールボックスから削除 " + QString::number(result.removed) + u" 通";
    if (!result.logPath.isEmpty())
        line += u"  ログ: " + QDir::toNativeSeparators(result.logPath);
    return line;
}

// Carries out a plan made for the same account: the UIDs in it are stored and removed under the
// account given here.
ScanResult ApplyScan(const ScanPlan& plan, const ScanAccount& account, const ProtocolLog& log)
{
    RequireAccount(account);
    ScanResult result;
    const QString accountKey = AccountKey(account);
    const QString today = TodayText();
    // A set, because one report can yield several items with the same UID.
    QSet<QString> handled;
    {
        // Bounces, pauses and remembered UIDs are committed together. A UID stored without its
        // bounces would make the next scan treat the message as done and lose them.
        Transaction transaction;
        for (const ScanItem& item : plan.items) {
            if (!Acts(item.verdict))
                continue;
            // Noted before the checks on the member, so the message is removed even when there is
            // nothing left to change.
            if (!item.uid.isEmpty())
                handled.insert(item.uid);
            if (item.verdict == ScanVerdict::Handled || item.userIdx == 0)
                continue;
            // A member deleted since the read has nothing left to change.
            const std::optional<ScanMember> member = MemberByNumber(plan.magIdx, item.userIdx);
            if (!member)
                continue;
            if (item.verdict == ScanVerdict::Unsubscribe) {
                // Takes the address from the row just read, not from the plan, so an address
                // changed since the read is the one suppressed.
                const bool added = AddSuppressedWithin(plan.magIdx, member->address, u"配信停止の依頼 (メール)"_qs,
                                                       ConsentEvent::UnsubscribedByMail,
                                                       {.note = item.detail, .source = u"UIDL "_qs + item.uid});
                Query pause;
                // Touches only a member not paused yet, so the number of changed rows tells
                // whether this request made a difference.
                pause.add(u"update MagUser set Sleep = 1 where MagIdx = :mag and UserIdx = :user and Sleep <> 1"_qs);
                pause.bind(u":mag"_qs, plan.magIdx);
                pause.bind(u":user"_qs, item.userIdx);
                // member->paused is the state from before the suppression, so the person counts
                // whichever of the two steps set Sleep. A repeated request from someone already
                // paused and suppressed adds nothing.
                if (pause.execute() > 0 || added || !member->paused)
                    ++result.unsubscribed;
                continue;
            }
            // Applies the Planner's rule once more in the database, so applying a plan twice adds
            // no second row. For issue 7 any row of that member and issue blocks the insert; for
            // issue 0 only a row with the same Source does.
            Query insert;
            insert.add(u"insert into Bounce (MagIdx, UserIdx, MagCnt, Address, BounceDate, Status, Source, Cleared)"_qs);
            insert.add(u"select :mag, :user, :cnt, :adrs, :date, :status, :source, 0"_qs);
            insert.add(u"where not exists (select 1 from Bounce where MagIdx = :mag and UserIdx = :user and MagCnt = :cnt"_qs);
            insert.add(u"                  and (:cnt > 0 or Source = :source))"_qs);
            insert.bind(u":mag"_qs, plan.magIdx);
            insert.bind(u":user"_qs, item.userIdx);
            insert.bind(u":cnt"_qs, item.magCnt);
            insert.bind(u":adrs"_qs, item.address);
            insert.bind(u":date"_qs, today);
            insert.bind(u":status"_qs, item.status);
            insert.bind(u":source"_qs, item.uid.isEmpty() ? kSendSource : item.uid);
            // No row inserted means the bounce was on record already: neither the count nor the
            // pause is touched.
            if (insert.execute() == 0)
                continue;
            ++result.counted;
            // Decides from the stored rows, the new one included, not from the plan's verdict.
            // With a limit of 3, an item planned as plain Bounce at 2 pauses the member if another
            // bounce was stored meanwhile. The member is read anew for each item, so a second one
            // finds the pause and does not count it again.
            if (member->paused || BounceCount(plan.magIdx, item.userIdx) < account.bounceLimit)
                continue;
            Query pause;
            pause.add(u"update MagUser set Sleep = 1 where MagIdx = :mag and UserIdx = :user"_qs);
            pause.bind(u":mag"_qs, plan.magIdx);
            pause.bind(u":user"_qs, item.userIdx);
            pause.execute();
            RecordConsentEvent(plan.magIdx, item.userIdx, ConsentEvent::PausedByBounces, {.note = item.status});
            ++result.paused;
        }
        for (const QString& uid : handled) {
            Query remember;
            remember.add(u"insert into ScannedMail (Account, Uid, MagIdx, ScanDate)"_qs);
            remember.add(u"select :acc, :uid, :mag, :date"_qs);
            // A message handled before keeps its first row, with the magazine and date of that
            // scan.
            remember.add(u"where not exists (select 1 from ScannedMail where Account = :acc and Uid = :uid)"_qs);
            remember.bind(u":acc"_qs, accountKey);
            remember.bind(u":uid"_qs, uid);
            remember.bind(u":mag"_qs, plan.magIdx);
            remember.bind(u":date"_qs, today);
            remember.execute();
        }
        // A name the server no longer lists will not come back: forgotten. A stopped read
        // did not see the whole list, so it forgets nothing.
        if (!plan.stopped) {
            // Works because each message read leaves at least one item in the plan; a UID without
            // an item would look gone from the server.
            QSet<QString> listed;
            for (const ScanItem& item : plan.items)
                if (!item.uid.isEmpty())
                    listed.insert(item.uid);
            for (const QString& uid : RememberedUids(accountKey)) {
                if (listed.contains(uid))
                    continue;
                Query forget;
                forget.add(u"delete from ScannedMail where Account = :acc and Uid = :uid"_qs);
                forget.bind(u":acc"_qs, accountKey);
                forget.bind(u":uid"_qs, uid);
                forget.execute();
            }
        }
        transaction.commit();
    }

    // The log before the removal: a removal that fails leaves the messages, remembered,
    // for the next scan, and the log says what was counted.
    result.logPath = WriteScanLog(plan, account, result, int(handled.size()));
    // With nothing to remove no second session is opened.
    if (!handled.isEmpty()) {
        Pop3Mailbox mailbox(Pop3OptionsFor(account, kScanTimeoutMs), log);
        mailbox.open();
        int removed = 0;
        // The list is fetched again and matched by UID, since POP3 message numbers hold only for
        // one session. Messages that arrived after the read are not in the set and stay.
        for (const Pop3Message& message : mailbox.messages())
            if (handled.contains(message.uid)) {
                mailbox.remove(message);
                ++removed;
            }
        // POP3 deletes marked messages only at QUIT, so the number removed is reported after this
        // call has returned.
        mailbox.quit();
        result.removed = removed;
    }
    return result;
}

}  // namespace yorukana
