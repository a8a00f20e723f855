#pragma once
// Sends that go at a time of their own, in one list (store/Schedules.h says what an entry
// holds): issues the publisher scheduled ("予約送信"), and the rest of sends that a cap or
// the end of the sending hours stopped. One timer runs the list (sending/ScheduleTimer.h:
// the systemd user timer starts `yorukana-cli schedule run` at each time the list holds;
// the open desktop program runs it too), and RunDueEntries is what each run does.
//
// Never twice: an entry is claimed before it starts, under the shared send lock, by its
// byte of the schedule lock file beside the store, held for as long as its send runs; a
// second run, or the window, finds the byte taken and leaves the entry. The byte goes when
// its process ends, so a claim left by a process that died is taken over by the next run:
// as a resumed send of the issue it had recorded (nobody the first run reached gets a
// second copy), or from the start when it died before recording.
//
// Never late by surprise: an entry found more than the late grace after its time (a
// computer that was off) is held, "予定時刻を過ぎています", until the publisher sends or
// cancels it. A restore holds what it brings back.

#include "sending/Conditions.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "sending/RecipientOutcomes.h"
#include "sending/SendConfirmation.h"
#include "store/Schedules.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <optional>
#include <vector>

namespace yorukana {

// An issue as the publisher scheduled it: what "メール送信" would record, kept until it
// goes. The way of sending ("個別に送信") is the magazine's of the moment it was confirmed,
// and so is the HTML part's template, copied then. What a send records beyond these joins
// them here and in the table (a new version).
struct ScheduledIssue {
    int magIdx = 0;
    QString subject;
    QString body;  // as typed; stored escaped like an issue's
    ConditionInputs condition;
    PostSendChoices choices{};
    bool individual = false;
    std::optional<IssueHtml> html;  // set: sent as text and HTML with this template
};

struct ScheduleEntry {
    int id = 0;
    QString key;
    int magIdx = 0;
    QString magazine;  // the magazine's name now
    ScheduleKind kind = ScheduleKind::Issue;
    ScheduleState state = ScheduleState::Waiting;
    ScheduleCause cause = ScheduleCause::Publisher;
    QDateTime dueAt;    // when it goes
    QDateTime orderAt;  // when it first fell due: entries held back go in this order
    QDateTime addedAt;
    QDateTime claimedAt;
    QDateTime doneAt;
    QString note;       // why it could not go (HeldFailed)
    int magCnt = 0;     // the recorded issue; 0 for an issue not yet recorded
    ResumeChoice resume;
    ScheduledIssue issue;  // a continuation carries the recorded issue's title as subject

    bool recorded() const { return magCnt > 0; }
};

// The publisher's time of an entry, checked: a whole minute, not before the minute now.
// Throws Error with the text to show ("予約の日時が過ぎています: …").
void CheckScheduleTime(const QDateTime& at, const QDateTime& now);

// Adds the issue to the list, due at `at` (CheckScheduleTime). Returns the entry's number.
// Throws Error, StoreError (MagazineGoneError when the magazine went meanwhile).
int ScheduleIssue(const ScheduledIssue& issue, const QDateTime& at, const QDateTime& now);

// The rest of a recorded issue goes at `at`: its waiting or held continuation moves there,
// or one is added. Returns its number. A send that a cap or the hours stopped goes on
// through here, in whichever program it ran.
int ContinueLater(int magIdx, int magCnt, const QDateTime& at, ScheduleCause cause, const ResumeChoice& resume,
                  const QDateTime& now);

// The list, by time (sent entries only with withDone), and one entry.
std::vector<ScheduleEntry> ReadScheduleEntries(bool withDone = false);
std::optional<ScheduleEntry> ReadScheduleEntry(int id);

// The publisher's changes. Each takes the entry's byte first: an entry being sent is
// refused ("予約 N は送信中です"), and so is one that went out. Throw Error, StoreError.
// A new time (CheckScheduleTime) also lifts a hold.
void MoveScheduleEntry(int id, const QDateTime& at, const QDateTime& now);
// A scheduled issue not yet recorded gets a new subject, body, condition, choices and way
// of sending.
void EditScheduledIssue(int id, const ScheduledIssue& issue);
// The entry leaves the list; an issue it recorded stays in the history.
void CancelScheduleEntry(int id);
// A restore's hold lifted: the entry waits for its time again; one whose time passed
// beyond the late grace is held as late instead (the publisher then sends it now, moves or
// cancels it). Returns the state it is left in.
ScheduleState ConfirmRestoredEntry(int id, const QDateTime& now, int lateGraceMinutes);

// A send of the issue left nobody its entries would go to (a resume by hand finished it):
// its waiting and held entries have nothing more to do and are marked sent, so that no
// run looks at them again. Returns how many.
int FinishEntriesOf(int magCnt);

// Members the entry would go to now: the condition's count for an issue not yet recorded,
// the rows a resumed send would take for a recorded one.
qint64 ScheduleMembersNow(const ScheduleEntry& entry);

// The question before an entry goes now ("今すぐ送信", schedule send): the same as a send's,
// for the members of now: an issue not yet recorded as "メール送信" asks it, a recorded one
// as a resumed send does. Throws Error when its magazine or issue is gone.
QString SendNowQuestion(const ScheduleEntry& entry);

// "予約", "続き" for the list.
QString ScheduleKindText(ScheduleKind kind);
// "予約中", "送信中", "送信済み", "予定時刻を過ぎています", "復元のため保留",
// "送信できませんでした: …", and for a continuation why it waits ("送信上限のため待機",
// "送信する時間帯を待機").
QString ScheduleStateText(const ScheduleEntry& entry);

// The lock file of the entries: one byte per entry number.
QString ScheduleLockPath();

// Whether the process that claimed a running entry is gone (its byte is free).
bool ClaimAbandoned(int id);

// Whether a run would find something to do now: a waiting entry whose time came, or a
// claim whose process is gone.
bool AnyEntryDue(const QDateTime& now);

// The times a timer must wake a run at, from now on, in order: every waiting entry's
// time, and a moment soon for an entry already due that no run took (a run refused while
// a restore ran, a claim whose process died). Empty when nothing waits.
std::vector<QDateTime> ScheduleWakeTimes(const QDateTime& now);

// What one run tells its caller, on the run's thread.
class ScheduleRunReporter : public SendReporter {
public:
    // The entry's send begins, to this many members.
    virtual void entryStarting(const ScheduleEntry& entry, qint64 members)
    {
        Q_UNUSED(entry);
        Q_UNUSED(members);
    }
    // A line for the publisher about one entry: sent, held, moved, taken by another run.
    virtual void entryLine(const ScheduleEntry& entry, const QString& line) = 0;
};

struct ScheduleRunResult {
    int sent = 0;       // entries whose send ran to its end
    int held = 0;       // entries this run held (late, or failing)
    int failed = 0;     // of those, the ones that could not go (HeldFailed)
    int postponed = 0;  // moved to a later time by the caps, the hours or a stop
    int taken = 0;      // running in another process
    bool membersFailed = false;  // some members failed or are unknown (the error log has them)
    QString problem;    // why the run could not begin (a restore held the store) or ended early
};

// Sends every entry that is due, in the order they fell due, one after the other, each
// claimed first; takes over claims whose process died; holds entries found late. An
// issue waits, unrecorded, while the caps or the hours allow nothing; a send the caps or
// the hours stop moves its entry to when its rest may go. Never throws: what failed is in
// the lines and the entries. The clock is policy.clock (the computer's when null).
ScheduleRunResult RunDueEntries(const ChannelFactory& connect, ScheduleRunReporter& reporter,
                                const std::atomic<bool>& stop, const SendPolicy& policy = {});

// The one entry now, whatever its time or hold, as the publisher asked ("今すぐ送信").
ScheduleRunResult RunEntryNow(int id, const ChannelFactory& connect, ScheduleRunReporter& reporter,
                              const std::atomic<bool>& stop, const SendPolicy& policy = {});

}  // namespace yorukana
