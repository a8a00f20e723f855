/*
 * Keeps scheduled issues and the continuations of interrupted sends as rows of ScheduledSend, and
 * sends them when their time comes. A run works under the store's send lock, picks the due
 * entries, and takes each one through the same path: lock its byte, claim it, record the issue if
 * that has not happened, send it, then store how it ended. Two marks guard an entry: its State in
 * the row, and a byte in the lock file that goes free when its process dies, so a Running row with
 * a free byte is an abandoned claim. The functions that move, edit, cancel or confirm an entry
 * take the same byte before they read the row.
 */
#include "sending/Schedule.h"

#include "platform/ByteLock.h"
#include "sending/DkimKeys.h"
#include "sending/SendChannels.h"
#include "sending/SendPacing.h"
#include "sending/ServerSettings.h"
#include "store/MagazineData.h"
#include "store/MagazineRecord.h"
#include "store/Store.h"
#include "store/StoreLock.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

namespace yorukana {
namespace {

// A due entry no run took is looked at again this soon.
constexpr int kRetrySeconds = 120;

// Bits of the ResumeWith column, written by ResumeBits and tested in EntryFrom. Rows already
// stored depend on these values: including both the unknown and the refused members is stored as
// 3.
constexpr int kResumeUnknown = 1;
constexpr int kResumeRefused = 2;

// EntryFrom reads these columns by position, from 0 (Id) to 28 (Template). A column added anywhere
// but at the end shifts the numbers after it. The aliases S and M must match the joins in
// ReadScheduleEntries and ReadScheduleEntry.
const QString kEntryColumns =
    u"S.Id, S.EntryKey, S.MagIdx, S.Kind, S.State, S.Cause, S.DueAt, S.OrderAt, S.AddedAt, S.ClaimedAt, S.DoneAt,"
    u" S.Note, S.MagCnt, S.ResumeWith, S.Title, S.Body, S.Updates, S.Individual, S.Condition, S.CondDate,"
    u" S.CondDateKind, S.CondNumber, S.CondChoice, S.FreeSql, S.FreeDisplay, M.MagName, S.Html, S.TemplateName,"
    u" S.Template"_qs;

// Packs the choices into the Updates column, choice i as bit i: choices 0 and 2 set give 1 + 4 =
// 5. The position in the array is therefore part of the stored format, and reordering the choices
// would change what waiting entries do.
int ChoiceBits(const PostSendChoices& choices)
{
    int bits = 0;
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i])
            bits |= 1 << i;
    return bits;
}

// The reverse of ChoiceBits: 5 sets choices 0 and 2. Bits beyond the size of the array are
// ignored.
PostSendChoices ChoicesOf(qint64 bits)
{
    PostSendChoices choices{};
    for (size_t i = 0; i < choices.size(); ++i)
        choices[i] = (bits & (qint64(1) << i)) != 0;
    return choices;
}

int ResumeBits(const ResumeChoice& choice)
{
    return (choice.includeUnknown ? kResumeUnknown : 0) | (choice.includeRefused ? kResumeRefused : 0);
}

// Builds an entry from the current row of a query over kEntryColumns. The caller has already
// checked that there is a row.
ScheduleEntry EntryFrom(const Query& q)
{
    ScheduleEntry e;
    e.id = int(q.integer(0));
    e.key = q.text(1);
    e.magIdx = int(q.integer(2));
    e.kind = q.integer(3) == int(ScheduleKind::Continuation) ? ScheduleKind::Continuation : ScheduleKind::Issue;
    const qint64 state = q.integer(4);
    // A number outside the enum is shown as a failed hold, not as Waiting, so an unreadable state
    // never looks ready to go.
    e.state = state >= int(ScheduleState::Waiting) && state <= int(ScheduleState::HeldFailed)
                  ? ScheduleState(int(state))
                  : ScheduleState::HeldFailed;
    const qint64 cause = q.integer(5);
    e.cause = cause >= int(ScheduleCause::Publisher) && cause <= int(ScheduleCause::Interrupted)
                  ? ScheduleCause(int(cause))
                  : ScheduleCause::Publisher;
    e.dueAt = ScheduleTimeFrom(q.text(6));
    e.orderAt = ScheduleTimeFrom(q.text(7));
    e.addedAt = ScheduleTimeFrom(q.text(8));
    e.claimedAt = ScheduleTimeFrom(q.text(9));
    e.doneAt = ScheduleTimeFrom(q.text(10));
    e.note = q.text(11);
    e.magCnt = int(q.integer(12));
    e.resume.includeUnknown = (q.integer(13) & kResumeUnknown) != 0;
    e.resume.includeRefused = (q.integer(13) & kResumeRefused) != 0;
    e.issue.magIdx = e.magIdx;
    e.issue.subject = q.text(14);
    // The body is stored encoded. BindScheduledIssue writes it with EncodeStoredBody, so both
    // sides must change together.
    e.issue.body = DecodeStoredBody(q.text(15));
    e.issue.choices = ChoicesOf(q.integer(16));
    e.issue.individual = q.integer(17) != 0;
    ConditionInputs& c = e.issue.condition;
    c.condition = int(q.integer(18));
    // An entry without a date holds an empty text, which parses to an invalid QDate.
    // BindScheduledIssue turns an invalid date back into the empty text.
    c.date = QDate::fromString(q.text(19), u"yyyyMMdd"_qs);
    c.dateKind = q.integer(20) == int(DateKind::MonthDay) ? DateKind::MonthDay : DateKind::FullDate;
    c.number = q.integer(21);
    // A null choice must not read as 0, which would be a number like any other; -1 is also what
    // ContinueLater stores for an entry without a condition.
    c.choice = q.isNull(22) ? -1 : int(q.integer(22));
    c.freeSql = q.text(23);
    c.freeDisplay = q.text(24);
    // Comes from the left join, so an entry whose magazine row is gone is still read and listed,
    // just without a name from there.
    e.magazine = q.text(25);
    // The Html flag decides, not the template texts: an HTML issue with an empty template stays
    // HTML when it is read back.
    if (q.integer(26) != 0)
        e.issue.html = IssueHtml{q.text(27), q.text(28)};
    return e;
}

// Binds the issue's own fields for both the insert in ScheduleIssue and the update in
// EditScheduledIssue. Both statements have to use these parameter names, and a new field needs a
// place in both as well as in kEntryColumns and EntryFrom.
void BindScheduledIssue(Query& q, const ScheduledIssue& issue)
{
    q.bind(u":title"_qs, issue.subject);
    q.bind(u":body"_qs, EncodeStoredBody(issue.body));
    q.bind(u":updates"_qs, ChoiceBits(issue.choices));
    q.bind(u":individual"_qs, issue.individual ? 1 : 0);
    const ConditionInputs& c = issue.condition;
    q.bind(u":condition"_qs, c.condition);
    q.bind(u":date"_qs, c.date.isValid() ? c.date.toString(u"yyyyMMdd"_qs) : QString(u""_qs));
    q.bind(u":dateKind"_qs, int(c.dateKind));
    q.bind(u":number"_qs, c.number);
    q.bind(u":choice"_qs, c.choice);
    q.bind(u":freeSql"_qs, c.freeSql);
    q.bind(u":freeDisplay"_qs, c.freeDisplay);
    q.bind(u":html"_qs, issue.html ? 1 : 0);
    q.bind(u":templateName"_qs, issue.html ? issue.html->templateName : QString(u""_qs));
    q.bind(u":template"_qs, issue.html ? issue.html->templateText : QString(u""_qs));
}

QString EntryName(int id)
{
    return u"予約 "_qs + QString::number(id);
}

// The entry's byte, or why the publisher cannot change it now.
void RequireChangeable(const ByteLock& lock, const std::optional<ScheduleEntry>& entry, int id)
{
    // The missing entry is reported first, because the byte of a number that has no row can be
    // locked just as well and would say nothing about it.
    if (!entry)
        throw Error(EntryName(id) + u" はありません。");
    if (!lock.held())
        throw Error(lock.problem().isEmpty() ? QString(EntryName(id) + u" は送信中です。終わってから操作してください。")
                                             : QString(EntryName(id) + u" の印を付けられません: " + lock.problem()));
    if (entry->state == ScheduleState::Done)
        throw Error(EntryName(id) + u" は送信済みです。");
}

// Replaces the note along with the state, so calling it without a note clears an old failure text.
// It does not check the state it overwrites; its callers hold the entry's byte.
void SetEntryState(int id, ScheduleState state, const QString& note = {})
{
    Query q;
    q.add(u"update ScheduledSend set State = :state, Note = :note where Id = :id"_qs);
    q.bind(u":state"_qs, int(state));
    q.bind(u":note"_qs, note);
    q.bind(u":id"_qs, id);
    q.execute();
}

// Puts an entry back to Waiting from whatever state it is in, Running included. OrderAt is left
// alone, so a postponed entry keeps its place ahead of entries that were due after it. MagCnt also
// stays, and a recorded issue is resumed instead of recorded again.
void MoveEntry(int id, const QDateTime& at, ScheduleCause cause)
{
    Query q;
    q.add(u"update ScheduledSend set State = :waiting, Cause = :cause, DueAt = :due, Note = '' where Id = :id"_qs);
    q.bind(u":waiting"_qs, int(ScheduleState::Waiting));
    q.bind(u":cause"_qs, int(cause));
    q.bind(u":due"_qs, ScheduleTimeText(at));
    q.bind(u":id"_qs, id);
    q.execute();
}

// Takes the entry, in the state it was read in, for this run.
bool ClaimEntry(int id, ScheduleState from, const QDateTime& now)
{
    const DurableCommits durable;
    Transaction transaction;
    Query q;
    // The state in the where clause makes this a test and a change in one step: if the row has
    // left the state it was read in, no row matches and the claim fails. A takeover goes from
    // Running to Running, which renews ClaimedAt.
    q.add(u"update ScheduledSend set State = :running, ClaimedAt = :now where Id = :id and State = :from"_qs);
    q.bind(u":running"_qs, int(ScheduleState::Running));
    q.bind(u":now"_qs, ScheduleTimeText(now));
    q.bind(u":id"_qs, id);
    q.bind(u":from"_qs, int(from));
    const int changed = q.execute();
    transaction.commit();
    return changed == 1;
}

// Records the scheduled issue as "メール送信" would have, at this moment, and notes its
// number in the entry in the same transaction: a run that dies after it resumes the issue.
// Throws Error with what keeps it from going.
int RecordEntry(const ScheduleEntry& entry, const QDateTime& now)
{
    const std::optional<MagazineRecord> magazine = ReadMagazine(entry.magIdx);
    if (!magazine)
        throw Error(u"マガジン (番号 "_qs + QString::number(entry.magIdx) + u") がありません。");
    // The checks run now and not just when the entry was made, since the server, the password, the
    // signing key or the magazine may have changed while it waited.
    SendCheck check;
    check.smtpServer = StoredSmtpServerName();
    check.magazine = entry.magIdx;
    check.subject = entry.issue.subject;
    check.body = entry.issue.body;
    check.condition = entry.issue.condition.condition;
    check.choice = entry.issue.condition.choice;
    check.freeSql = entry.issue.condition.freeSql;
    check.passwordProblem = StoredPasswordProblem();
    check.signingProblem = MagazineSigningProblem(entry.magIdx);
    if (const std::optional<SendProblem> problem = ValidateSend(check))
        throw Error(problem->message);
    // The condition is turned into a clause at sending time, so members who joined or left since
    // the entry was made are counted as they are now.
    const TargetCondition target = BuildTargetClause(entry.issue.condition, entry.magIdx, magazine->fieldNames);
    // The issue and its number have to be on disk before the first message leaves. Otherwise a
    // power cut could lose the number and a later run would record and send the issue a second
    // time.
    const DurableCommits durable;
    Transaction transaction;
    IssueToRecord issue;
    issue.magIdx = entry.magIdx;
    issue.target = target;
    issue.count = CountTargets(target.clause);
    issue.subject = entry.issue.subject;
    issue.body = entry.issue.body;
    issue.choices = entry.issue.choices;
    issue.html = entry.issue.html;
    const int magCnt = RecordIssue(issue, now.toLocalTime());
    Query q;
    q.add(u"update ScheduledSend set MagCnt = :cnt where Id = :id"_qs);
    q.bind(u":cnt"_qs, magCnt);
    q.bind(u":id"_qs, entry.id);
    q.execute();
    transaction.commit();
    return magCnt;
}

// What the run of one entry hears: progress and waits go on to the caller, failures
// become the entry's line.
class EntryReporter final : public SendReporter {
public:
    // Forwards to a reporter it does not own, and keeps just the latest failure text.
    // EntryRun::send makes a new one for each entry, so a failure cannot carry over to the next.
    explicit EntryReporter(ScheduleRunReporter& outer) : outer_(outer) {}
    void progress(int count) override { outer_.progress(count); }
    void connectionFailed(const QString& text) override { failure_ = text; }
    void stoppedEarly(const QString& text) override { failure_ = text; }
    void waiting(const QDateTime& until) override { outer_.waiting(until); }
    void waitingForTopOfHour(const QDateTime& until) override { outer_.waitingForTopOfHour(until); }
    const QString& failure() const { return failure_; }

private:
    ScheduleRunReporter& outer_;
    QString failure_;
};

// Handles entries one after another and adds up their results in the caller's ScheduleRunResult.
// It holds references to what it is given, so it must not outlive the run. The late grace is read
// once, so one limit applies to the whole run.
class EntryRun {
public:
    EntryRun(const ChannelFactory& connect, ScheduleRunReporter& reporter, const std::atomic<bool>& stop,
             const SendPolicy& policy, ScheduleRunResult& result)
        : connect_(connect), reporter_(reporter), stop_(stop), policy_(policy), result_(result),
          clock_(policy.clock ? *policy.clock : SystemClock()), grace_(LoadLateGraceMinutes())
    {
    }

    // One entry, when it is due (or whatever its time, when the publisher asked).
    void run(int id, bool publisherAsked)
    {
        // Held until this function returns, through the claim, the recording, the sending and the
        // final state. Releasing it earlier would make the Running row look abandoned to another
        // process.
        const ByteLock lock(ScheduleLockPath(), id);
        if (!lock.held()) {
            ++result_.taken;
            if (const std::optional<ScheduleEntry> entry = ReadScheduleEntry(id))
                reporter_.entryLine(*entry, prefix(*entry)
                                                + (lock.problem().isEmpty()
                                                       ? u"ほかのプログラムが送信中です。"_qs
                                                       : u"送信中の印を付けられません: "_qs + lock.problem()));
            return;
        }
        // Read only after the byte is held: the list of due entries may be old by now, and another
        // run may have finished, moved or deleted this entry.
        std::optional<ScheduleEntry> entry = ReadScheduleEntry(id);
        if (!entry || entry->state == ScheduleState::Done)
            return;
        const QDateTime now = clock_.now();
        // Claimed, and its byte free: the process that claimed it is gone.
        const bool takeover = entry->state == ScheduleState::Running;
        // A takeover skips the due time and the lateness check, since its send had already begun
        // and is to be finished however late it is. A publisher's request skips them because the
        // time no longer matters.
        if (!publisherAsked && !takeover) {
            if (entry->state != ScheduleState::Waiting || entry->dueAt > now)
                return;
            // The limit itself still passes: with a grace of 60 minutes, an entry due at 09:00 is
            // sent at 10:00:00 (3600 is not more than 3600) and held at 10:00:01.
            if (entry->dueAt.secsTo(now) > qint64(grace_) * 60) {
                SetEntryState(id, ScheduleState::HeldLate);
                ++result_.held;
                reporter_.entryLine(*entry, prefix(*entry) + u"予定時刻 ("_qs + CapTimeText(entry->dueAt, now)
                                                + u") を過ぎていたため、送信せずに保留しました (予定時刻を過ぎています)。");
                return;
            }
        }
        // Only an unrecorded issue is put off here. A recorded one has its recipients fixed, so it
        // goes on to SendIssue, whose outcome says when a cap or the hours let it continue.
        if (!entry->recorded() && postponed(*entry, now))
            return;
        // Uses the state read under the byte. If the row has changed since, the entry is left to
        // whoever changed it, without a line in the report.
        if (!ClaimEntry(id, entry->state, now))
            return;
        // Tells send whether this run recorded the issue. An entry recorded by an earlier run is
        // resumed, even when that run died before its first message.
        bool fresh = false;
        if (!entry->recorded()) {
            try {
                entry->magCnt = RecordEntry(*entry, now);
                fresh = true;
            } catch (const Error& e) {
                // The row is already Running by now. Without the hold it would look like an
                // abandoned claim and be tried again by every later run.
                hold(*entry, u"発行を記録できませんでした: "_qs + e.text());
                return;
            }
        }
        send(*entry, fresh);
    }

private:
    static QString prefix(const ScheduleEntry& entry)
    {
        return EntryName(entry.id) + u"「" + entry.issue.subject + u"」: ";
    }

    // An issue not yet recorded waits while the day's cap or the hours let nothing go, so
    // that its condition is evaluated when it does go. Shorter waits the send waits out.
    bool postponed(const ScheduleEntry& entry, const QDateTime& now)
    {
        // Asks whether a single message could go now. Waits with any other verdict than a full day
        // or the end of the hours are not grounds to put the entry off.
        const SendPacer pacer(LoadSendCaps(), LoadSendHours(), clock_);
        const SendPacer::Gate gate = pacer.gate(1);
        if (gate.verdict != SendPacer::Verdict::DayFull && gate.verdict != SendPacer::Verdict::HoursEnd)
            return false;
        const bool caps = gate.verdict == SendPacer::Verdict::DayFull;
        // The new DueAt lies at the moment the gate opens, and the cause is what ScheduleStateText
        // later shows for the waiting entry.
        MoveEntry(entry.id, gate.until, caps ? ScheduleCause::Caps : ScheduleCause::Hours);
        ++result_.postponed;
        reporter_.entryLine(entry, prefix(entry) + (caps ? u"1 日あたりの最大送信数に達しているため、"_qs
                                                         : u"送信する時間帯の外のため、"_qs)
                                       + CapTimeText(gate.until, now) + u" から送信します。");
        return true;
    }

    // Due runs pick up Waiting and Running rows, so a held entry is not retried by itself: the
    // publisher has to move it or send it now. It counts both as held and as failed.
    void hold(const ScheduleEntry& entry, const QString& why)
    {
        SetEntryState(entry.id, ScheduleState::HeldFailed, why);
        ++result_.held;
        ++result_.failed;
        reporter_.entryLine(entry, prefix(entry) + u"送信できませんでした: " + why);
    }

    // Sends a recorded issue and turns the outcome into the entry's next state: Waiting again with
    // a new time, held with a reason, or Done.
    void send(const ScheduleEntry& entry, bool fresh)
    {
        // Empty means a first send. Otherwise the entry's own choice applies; ScheduleIssue stores
        // 0, so after a crash the members whose outcome is unknown are not written to again.
        std::optional<ResumeChoice> resume;
        if (!fresh)
            resume = entry.resume;
        // The number announced before the send starts. A fresh issue counts its untried members; a
        // resumed one also counts the failed ones and those its choice includes. It stays 0 when
        // the issue cannot be found.
        qint64 members = 0;
        if (const std::optional<ResumeIssue> issue = ReadResumeIssue(entry.magCnt))
            members = fresh ? issue->counts.untried : ResumeCount(issue->counts, entry.resume);
        reporter_.entryStarting(entry, members);
        SendJob job{entry.magIdx, entry.magCnt, resume};
        // A continuation's row has no setting of its own for this (ContinueLater stores 0), so the
        // default of SendJob is kept instead.
        if (entry.kind == ScheduleKind::Issue)
            job.individual = entry.issue.individual;
        EntryReporter reporter(reporter_);
        const SendOutcome out = SendIssue(job, connect_, reporter, stop_, policy_);
        // Collected over the whole run: once one entry has failed or unknown members, later
        // entries do not clear it.
        result_.membersFailed = result_.membersFailed || out.failed > 0 || out.unknown > 0;
        // Read again because the send may have taken hours; the time from the start of the run
        // would be wrong for DoneAt and for the continuation.
        const QDateTime now = clock_.now();
        QString line = SendEndLine(out);
        const auto later = [&](const QDateTime& at, ScheduleCause cause) {
            MoveEntry(entry.id, at, cause);
            ++result_.postponed;
            reporter_.entryLine(entry, prefix(entry) + line + (line.isEmpty() ? u""_qs : u"。"_qs) + u"残りは "
                                           + CapTimeText(at, now) + u" から送信します。");
        };
        // The order of these tests matters. A cap, the hours or a stop leaves the entry waiting to
        // go on by itself, and is looked at before the failure text, which would hold it until the
        // publisher acts.
        if (out.capReachedUntil.isValid())
            return later(out.capReachedUntil, ScheduleCause::Caps);
        if (out.pausedUntil.isValid())
            return later(out.pausedUntil, ScheduleCause::Hours);
        // Due at once, so the next run continues it. The second test covers a stop that came while
        // members were left though the outcome does not call itself stopped; with nobody left, the
        // entry can still be finished.
        if (out.stopped || (stop_ && out.remaining > 0))
            return later(now, ScheduleCause::Interrupted);
        if (!reporter.failure().isEmpty())
            return hold(entry, reporter.failure() + (line.isEmpty() ? QString() : u" (" + line + u')'));
        // Done means that the send ran to its end, not that every member was reached: failed and
        // unknown members show in membersFailed and in the line.
        Query q;
        q.add(u"update ScheduledSend set State = :done, DoneAt = :now, Note = '' where Id = :id"_qs);
        q.bind(u":done"_qs, int(ScheduleState::Done));
        q.bind(u":now"_qs, ScheduleTimeText(now));
        q.bind(u":id"_qs, entry.id);
        q.execute();
        ++result_.sent;
        if (line.isEmpty())
            line = u"送信するメンバーはいませんでした。"_qs;
        reporter_.entryLine(entry, prefix(entry) + u"発行番号 " + QString::number(entry.magCnt) + u" " + line);
    }

    const ChannelFactory& connect_;
    ScheduleRunReporter& reporter_;
    const std::atomic<bool>& stop_;
    const SendPolicy& policy_;
    ScheduleRunResult& result_;
    SendClock& clock_;
    int grace_;
};

// The entries a run looks at now, in the order they fell due: those whose time came, and
// those claimed (a claim whose process lives is left as it is).
std::vector<int> DueEntryIds(const QDateTime& now)
{
    Query q;
    // DueAt is compared as text, so ScheduleTimeText must keep writing times in a form that sorts
    // in time order. The same holds for every order by on these columns.
    q.add(u"select Id from ScheduledSend where (State = :waiting and DueAt <= :now) or State = :running"_qs);
    // Ordered by OrderAt, not DueAt: an issue planned for Monday 09:00 and put off by a cap to
    // Tuesday 08:00 still goes before one planned for Tuesday 08:00.
    q.add(u"order by OrderAt, Id"_qs);
    q.bind(u":waiting"_qs, int(ScheduleState::Waiting));
    q.bind(u":running"_qs, int(ScheduleState::Running));
    q.bind(u":now"_qs, ScheduleTimeText(now));
    std::vector<int> ids;
    for (q.open(); !q.eof(); q.next())
        ids.push_back(int(q.integer(0)));
    return ids;
}

// Runs the work while holding the store's send lock and turns exceptions into result.problem. The
// work fills the result by reference, so the counts of entries finished before an exception are
// kept. An entry left Running by it has its byte freed, and a later run takes it over.
template <typename Work>
ScheduleRunResult UnderSendLock(Work&& work)
{
    ScheduleRunResult result;
    try {
        const StoreJobLock sending(StoreJobLock::Use::Send);
        work(result);
    } catch (const Error& e) {
        result.problem = e.text();
    } catch (const std::exception& e) {
        result.problem = QString::fromUtf8(e.what());
    }
    return result;
}

}  // namespace

// One file for the whole schedule, in which an entry's Id is the number of its byte. It is
// separate from SendLockPath, whose bytes are issue numbers.
QString ScheduleLockPath()
{
    return StorePath() + u"-schedule";
}

// Takes the byte and lets it go again on return, so the answer holds just for that moment; whoever
// acts on it must take the byte and read the row again, as EntryRun::run does. When the byte
// cannot be locked for another reason, the claim counts as alive.
bool ClaimAbandoned(int id)
{
    const ByteLock probe(ScheduleLockPath(), id);
    return probe.held();
}

void CheckScheduleTime(const QDateTime& at, const QDateTime& now)
{
    if (!at.isValid())
        throw Error(u"予約の日時を「2027-01-05 09:00」の形で指定してください。"_qs);
    // Publishers give times in whole minutes, so the current minute is still allowed: at 09:00:42
    // the limit becomes 09:00:00, and 09:00 is accepted while 08:59 is refused.
    const QDateTime minute = now.addSecs(-now.time().second()).addMSecs(-now.time().msec());
    if (at < minute)
        throw Error(u"予約の日時が過ぎています: "_qs + at.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_qs));
}

int ScheduleIssue(const ScheduledIssue& issue, const QDateTime& at, const QDateTime& now)
{
    CheckScheduleTime(at, now);
    // The magazine check, the choice of the Id and the insert belong to one transaction; an error
    // in between leaves no row behind.
    Transaction transaction;
    RequireMagazineRow(issue.magIdx);
    // An empty table gives 1; Ids 1, 2 and 5 give 6. Once the highest entry is deleted its number
    // is given out again, while EntryKey differs for each entry.
    const int id = int(SelectInteger(u"select ifnull(max(Id), 0) + 1 from ScheduledSend"_qs));
    Query q;
    q.add(u"insert into ScheduledSend (Id, EntryKey, MagIdx, Kind, State, Cause, DueAt, OrderAt, AddedAt, ClaimedAt,"_qs);
    q.add(u"DoneAt, Note, MagCnt, ResumeWith, Title, Body, Updates, Individual, Condition, CondDate, CondDateKind,"_qs);
    q.add(u"CondNumber, CondChoice, FreeSql, FreeDisplay, Html, TemplateName, Template)"_qs);
    // DueAt and OrderAt start out equal. MagCnt starts at 0 and is filled in by RecordEntry when
    // the issue is sent.
    q.add(u"values (:id, :key, :mag, :kind, :waiting, :cause, :due, :due, :now, '', '', '', 0, 0, :title, :body,"_qs);
    q.add(u":updates, :individual, :condition, :date, :dateKind, :number, :choice, :freeSql, :freeDisplay, :html,"_qs);
    q.add(u":templateName, :template)"_qs);
    q.bind(u":id"_qs, id);
    q.bind(u":key"_qs, QUuid::createUuid().toString(QUuid::WithoutBraces));
    q.bind(u":mag"_qs, issue.magIdx);
    q.bind(u":kind"_qs, int(ScheduleKind::Issue));
    q.bind(u":waiting"_qs, int(ScheduleState::Waiting));
    q.bind(u":cause"_qs, int(ScheduleCause::Publisher));
    q.bind(u":due"_qs, ScheduleTimeText(at));
    q.bind(u":now"_qs, ScheduleTimeText(now));
    BindScheduledIssue(q, issue);
    q.execute();
    transaction.commit();
    return id;
}

// Leaves the rest of a recorded issue to a later run and returns the Id of its entry. An entry
// that already waits or is held for the issue is reused, so that the same members are not queued
// twice.
int ContinueLater(int magIdx, int magCnt, const QDateTime& at, ScheduleCause cause, const ResumeChoice& resume,
                  const QDateTime& now)
{
    Transaction transaction;
    Query found;
    found.add(u"select Id from ScheduledSend where MagIdx = :mag and MagCnt = :cnt and State not in (:done, :running)"_qs);
    found.add(u"order by Id"_qs);
    found.bind(u":mag"_qs, magIdx);
    found.bind(u":cnt"_qs, magCnt);
    found.bind(u":done"_qs, int(ScheduleState::Done));
    found.bind(u":running"_qs, int(ScheduleState::Running));
    found.open();
    if (!found.eof()) {
        const int id = int(found.integer(0));
        // The reading query is closed before the row it found is updated.
        found.close();
        // An entry another run holds is moved by that run as its own send ends.
        const ByteLock lock(ScheduleLockPath(), id);
        // If the byte is taken, nothing is changed and the Id is still returned.
        if (lock.held()) {
            MoveEntry(id, at, cause);
            Query q;
            // The latest choice replaces the stored one; the two are not combined.
            q.add(u"update ScheduledSend set ResumeWith = :resume where Id = :id"_qs);
            q.bind(u":resume"_qs, ResumeBits(resume));
            q.bind(u":id"_qs, id);
            q.execute();
        }
        transaction.commit();
        return id;
    }
    found.close();
    RequireMagazineRow(magIdx);
    const int id = int(SelectInteger(u"select ifnull(max(Id), 0) + 1 from ScheduledSend"_qs));
    Query q;
    q.add(u"insert into ScheduledSend (Id, EntryKey, MagIdx, Kind, State, Cause, DueAt, OrderAt, AddedAt, ClaimedAt,"_qs);
    q.add(u"DoneAt, Note, MagCnt, ResumeWith, Title, Body, Updates, Individual, Condition, CondDate, CondDateKind,"_qs);
    q.add(u"CondNumber, CondChoice, FreeSql, FreeDisplay, Html, TemplateName, Template)"_qs);
    // The title is copied from the recorded issue for display, or left empty if there is none. The
    // body, condition and template get neutral values, since the recipients and the text are fixed
    // by the record. OrderAt is the present time, not the due time, so a continuation goes ahead
    // of issues planned for later than now.
    q.add(u"select :id, :key, :mag, :kind, :waiting, :cause, :due, :now, :now, '', '', '', :cnt, :resume,"_qs);
    q.add(u"ifnull((select Title from MagInfo where MagIdx = :mag and MagCnt = :cnt), ''), '', 0, 0, 1, '', 0, 0,"_qs);
    q.add(u"-1, '', '', 0, '', ''"_qs);
    q.bind(u":id"_qs, id);
    q.bind(u":key"_qs, QUuid::createUuid().toString(QUuid::WithoutBraces));
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":kind"_qs, int(ScheduleKind::Continuation));
    q.bind(u":waiting"_qs, int(ScheduleState::Waiting));
    q.bind(u":cause"_qs, int(cause));
    q.bind(u":due"_qs, ScheduleTimeText(at));
    q.bind(u":now"_qs, ScheduleTimeText(now));
    q.bind(u":cnt"_qs, magCnt);
    q.bind(u":resume"_qs, ResumeBits(resume));
    q.execute();
    transaction.commit();
    return id;
}

std::vector<ScheduleEntry> ReadScheduleEntries(bool withDone)
{
    Query q;
    q.add(u"select "_qs + kEntryColumns + u" from ScheduledSend S left join Magzine M on M.MagIdx = S.MagIdx");
    if (!withDone)
        q.add(u"where S.State <> "_qs + QString::number(int(ScheduleState::Done)));
    // A list for reading, by the time each entry will go next; a run uses the order of DueEntryIds
    // instead.
    q.add(u"order by S.DueAt, S.OrderAt, S.Id"_qs);
    std::vector<ScheduleEntry> entries;
    for (q.open(); !q.eof(); q.next())
        entries.push_back(EntryFrom(q));
    return entries;
}

std::optional<ScheduleEntry> ReadScheduleEntry(int id)
{
    Query q;
    q.add(u"select "_qs + kEntryColumns + u" from ScheduledSend S left join Magzine M on M.MagIdx = S.MagIdx");
    q.add(u"where S.Id = :id"_qs);
    q.bind(u":id"_qs, id);
    q.open();
    if (q.eof())
        return std::nullopt;
    return EntryFrom(q);
}

// Also brings a held entry back to Waiting, and one left Running by a process that is gone.
// Entries being sent and those already sent are refused.
void MoveScheduleEntry(int id, const QDateTime& at, const QDateTime& now)
{
    CheckScheduleTime(at, now);
    const ByteLock lock(ScheduleLockPath(), id);
    RequireChangeable(lock, ReadScheduleEntry(id), id);
    Transaction transaction;
    MoveEntry(id, at, ScheduleCause::Publisher);
    Query q;
    // MoveEntry keeps OrderAt for automatic delays. Here the publisher has chosen a new time, so
    // the entry's place in the order moves with it.
    q.add(u"update ScheduledSend set OrderAt = :due where Id = :id"_qs);
    q.bind(u":due"_qs, ScheduleTimeText(at));
    q.bind(u":id"_qs, id);
    q.execute();
    transaction.commit();
}

void EditScheduledIssue(int id, const ScheduledIssue& issue)
{
    const ByteLock lock(ScheduleLockPath(), id);
    const std::optional<ScheduleEntry> entry = ReadScheduleEntry(id);
    RequireChangeable(lock, entry, id);
    // Once recorded, the subject and body in the issue's record are what gets sent; a change to
    // the entry would show in the list but not in the mail.
    if (entry->kind != ScheduleKind::Issue || entry->recorded())
        throw Error(EntryName(id) + u" は記録済みの発行の続きです。件名や本文は変えられません。");
    // Time, state and magazine are not touched: a held entry stays held after an edit until it is
    // moved or sent now.
    Query q;
    q.add(u"update ScheduledSend set Title = :title, Body = :body, Updates = :updates, Individual = :individual,"_qs);
    q.add(u"Condition = :condition, CondDate = :date, CondDateKind = :dateKind, CondNumber = :number,"_qs);
    q.add(u"CondChoice = :choice, FreeSql = :freeSql, FreeDisplay = :freeDisplay, Html = :html,"_qs);
    q.add(u"TemplateName = :templateName, Template = :template where Id = :id"_qs);
    BindScheduledIssue(q, issue);
    q.bind(u":id"_qs, id);
    q.execute();
}

// Removes just the entry. An issue it had already recorded keeps its history and its recipients'
// outcomes, and can still be resumed by its number.
void CancelScheduleEntry(int id)
{
    const ByteLock lock(ScheduleLockPath(), id);
    RequireChangeable(lock, ReadScheduleEntry(id), id);
    Query q;
    q.add(u"delete from ScheduledSend where Id = :id"_qs);
    q.bind(u":id"_qs, id);
    q.execute();
}

ScheduleState ConfirmRestoredEntry(int id, const QDateTime& now, int lateGraceMinutes)
{
    const ByteLock lock(ScheduleLockPath(), id);
    const std::optional<ScheduleEntry> entry = ReadScheduleEntry(id);
    RequireChangeable(lock, entry, id);
    if (entry->state != ScheduleState::HeldRestored)
        throw Error(EntryName(id) + u" は復元のための保留ではありません。");
    // The same limit as in EntryRun::run: with 30 minutes, an entry due at 09:00 waits again when
    // confirmed at 09:30:00 and is held as late at 09:30:01. A time still to come gives a negative
    // difference and so Waiting.
    const ScheduleState state = entry->dueAt.secsTo(now) > qint64(lateGraceMinutes) * 60 ? ScheduleState::HeldLate
                                                                                          : ScheduleState::Waiting;
    SetEntryState(id, state);
    return state;
}

// Closes the entries of an issue that have nobody left to send to, for example after it was
// resumed by another way, and returns how many rows it closed.
int FinishEntriesOf(int magCnt)
{
    int finished = 0;
    for (const ScheduleEntry& entry : ReadScheduleEntries()) {
        // The member count comes last because it queries the store; the two cheap tests rule out
        // most entries first.
        if (entry.magCnt != magCnt || entry.state == ScheduleState::Running || ScheduleMembersNow(entry) > 0)
            continue;
        const ByteLock lock(ScheduleLockPath(), entry.id);
        if (!lock.held())
            continue;
        Query q;
        // The entry was read before its byte was taken, so the state is tested again here: a row
        // claimed in between is not marked as done.
        q.add(u"update ScheduledSend set State = :done, DoneAt = :now where Id = :id and State <> :running"_qs);
        q.bind(u":done"_qs, int(ScheduleState::Done));
        q.bind(u":now"_qs, ScheduleTimeText(QDateTime::currentDateTimeUtc()));
        q.bind(u":id"_qs, entry.id);
        q.bind(u":running"_qs, int(ScheduleState::Running));
        finished += q.execute();
    }
    return finished;
}

// For a recorded issue, those a resumed send would go to; for an unrecorded one, those who match
// its condition at this moment. A missing issue or magazine gives 0, not an error.
qint64 ScheduleMembersNow(const ScheduleEntry& entry)
{
    if (entry.recorded()) {
        const std::optional<ResumeIssue> issue = ReadResumeIssue(entry.magCnt);
        return issue ? ResumeCount(issue->counts, entry.resume) : 0;
    }
    const std::optional<MagazineRecord> magazine = ReadMagazine(entry.magIdx);
    if (!magazine)
        return 0;
    return CountTargets(BuildTargetClause(entry.issue.condition, entry.magIdx, magazine->fieldNames).clause);
}

QString SendNowQuestion(const ScheduleEntry& entry)
{
    const QString named = u"予約 "_qs + QString::number(entry.id) + u"「" + entry.issue.subject + u"」を今すぐ送信します。\r\n";
    if (entry.recorded()) {
        // Throws where ScheduleMembersNow would give 0, because a question about an issue that is
        // gone could not be answered sensibly.
        const std::optional<ResumeIssue> issue = ReadResumeIssue(entry.magCnt);
        if (!issue)
            throw Error(u"発行番号 "_qs + QString::number(entry.magCnt) + u" の履歴はありません。");
        return named + SendConfirmation::forResume(*issue, entry.resume).question();
    }
    const std::optional<MagazineRecord> magazine = ReadMagazine(entry.magIdx);
    if (!magazine)
        throw Error(u"マガジン (番号 "_qs + QString::number(entry.magIdx) + u") がありません。");
    // Put together as in RecordEntry, but nothing is written. RecordEntry evaluates the condition
    // again, so the number sent to can differ from the one shown if members change before the
    // answer.
    IssueToRecord issue;
    issue.magIdx = entry.magIdx;
    issue.target = BuildTargetClause(entry.issue.condition, entry.magIdx, magazine->fieldNames);
    issue.count = CountTargets(issue.target.clause);
    issue.subject = entry.issue.subject;
    issue.body = entry.issue.body;
    issue.choices = entry.issue.choices;
    issue.html = entry.issue.html;
    SendConfirmation confirmation = SendConfirmation::forIssue(
        issue, magazine->fieldNames,
        PreviewMailForms(entry.magIdx, issue.target.clause, issue.subject, issue.body, issue.html));
    confirmation.addLine(u"対象者: "_qs + QString::number(issue.count) + u" 人");
    return named + confirmation.question();
}

QString ScheduleKindText(ScheduleKind kind)
{
    return kind == ScheduleKind::Continuation ? u"続き"_qs : u"予約"_qs;
}

QString ScheduleStateText(const ScheduleEntry& entry)
{
    switch (entry.state) {
    case ScheduleState::Waiting:
        // Waiting is the one state whose text depends on the cause. There is no default case, so a
        // compiler that warns about unhandled enum values points here when one is added.
        switch (entry.cause) {
        case ScheduleCause::Publisher: return entry.recorded() ? u"続きを予約"_qs : u"予約中"_qs;
        case ScheduleCause::Caps: return u"送信上限のため待機"_qs;
        case ScheduleCause::Hours: return u"送信する時間帯を待機"_qs;
        case ScheduleCause::Interrupted: return u"中断 (続きを待機)"_qs;
        }
        break;
    case ScheduleState::Running: return u"送信中"_qs;
    case ScheduleState::Done: return u"送信済み"_qs;
    case ScheduleState::HeldLate: return u"予定時刻を過ぎています"_qs;
    case ScheduleState::HeldRestored: return u"復元のため保留"_qs;
    // The note is the reason that EntryRun::hold stored with the state.
    case ScheduleState::HeldFailed: return u"送信できませんでした: "_qs + entry.note;
    }
    return {};
}

// Tells whether a run would find something to do, without taking the send lock. A Running row
// counts only if its byte is free; one that is really being sent is no reason to start a run.
bool AnyEntryDue(const QDateTime& now)
{
    Query q;
    q.add(u"select Id, State from ScheduledSend where (State = :waiting and DueAt <= :now) or State = :running"_qs);
    q.bind(u":waiting"_qs, int(ScheduleState::Waiting));
    q.bind(u":running"_qs, int(ScheduleState::Running));
    q.bind(u":now"_qs, ScheduleTimeText(now));
    for (q.open(); !q.eof(); q.next())
        if (q.integer(1) == int(ScheduleState::Waiting) || ClaimAbandoned(int(q.integer(0))))
            return true;
    return false;
}

// The times at which to look at the schedule again, ascending and without repeats. Empty when
// nothing waits and no claim is abandoned.
std::vector<QDateTime> ScheduleWakeTimes(const QDateTime& now)
{
    std::vector<QDateTime> times;
    bool soon = false;
    Query q;
    q.add(u"select Id, State, DueAt from ScheduledSend where State in (:waiting, :running) order by DueAt"_qs);
    q.bind(u":waiting"_qs, int(ScheduleState::Waiting));
    q.bind(u":running"_qs, int(ScheduleState::Running));
    for (q.open(); !q.eof(); q.next()) {
        const QDateTime due = ScheduleTimeFrom(q.text(2));
        // A claim whose process lives adds no time. An abandoned one, like an entry overdue or
        // without a readable time, asks for the early retry.
        if (q.integer(1) == int(ScheduleState::Running))
            soon = soon || ClaimAbandoned(int(q.integer(0)));
        else if (!due.isValid() || due <= now)
            soon = true;
        else
            times.push_back(due);
    }
    // One retry however many entries need it. At 10:00, entries due at 09:50, 10:01, 10:01 and
    // 11:00 give 10:01, 10:02 and 11:00.
    if (soon)
        times.insert(times.begin(), now.addSecs(kRetrySeconds));
    // Needed although the query is ordered: the retry put in front may lie after the first due
    // time. The unique step relies on the sorted order.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

ScheduleRunResult RunDueEntries(const ChannelFactory& connect, ScheduleRunReporter& reporter,
                                const std::atomic<bool>& stop, const SendPolicy& policy)
{
    SendClock& clock = policy.clock ? *policy.clock : SystemClock();
    return UnderSendLock([&](ScheduleRunResult& result) {
        EntryRun run(connect, reporter, stop, policy, result);
        QSet<int> seen;
        while (!stop) {
            // Read again after each entry: another run or the publisher may have changed
            // the list meanwhile.
            const std::vector<int> due = DueEntryIds(clock.now());
            // Each entry gets one try per run. One that is still due afterwards, such as an entry
            // locked by another process, would otherwise be picked again without end.
            const auto next = std::find_if(due.begin(), due.end(), [&](int id) { return !seen.contains(id); });
            if (next == due.end())
                break;
            seen.insert(*next);
            run.run(*next, false);
        }
    });
}

// Sends one entry at the publisher's request, whatever its due time and even when it is held. The
// byte, the caps and the hours still apply, so the entry may be postponed instead.
ScheduleRunResult RunEntryNow(int id, const ChannelFactory& connect, ScheduleRunReporter& reporter,
                              const std::atomic<bool>& stop, const SendPolicy& policy)
{
    return UnderSendLock([&](ScheduleRunResult& result) {
        EntryRun run(connect, reporter, stop, policy, result);
        run.run(id, true);
    });
}

}  // namespace yorukana
