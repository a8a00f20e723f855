#pragma once
// The mailbox scan as a window runs it: the read and the apply each on a thread of their
// own, held by the dialog that shows them, and the question the dialog asks before an
// apply. The read can be stopped between messages; the apply cannot (its transaction and
// the removal after it are short and must not be left half done by a click).

#include "platform/BackgroundJob.h"
#include "sending/MailboxScan.h"

#include <QHash>
#include <QString>

namespace yorukana {

// The highest bounce limit the dialog and the command line take: more than any publisher
// would let a dead address bounce before pausing it.
inline constexpr int kMostBounceLimit = 99;

// What applying a plan would do: bounces counted, members paused (by bounces or by a
// request; a member named twice is one) and messages removed from the mailbox.
struct ScanPlanCounts {
    int counted = 0;
    int paused = 0;
    int removed = 0;
    bool anything() const { return counted > 0 || paused > 0 || removed > 0; }
};
ScanPlanCounts CountScanPlan(const ScanPlan& plan);

// What applying would do, in one sentence, and the question before it.
QString ScanPlanSentence(const ScanPlanCounts& counts);
QString ApplyScanQuestion(const ScanPlanCounts& counts);

// The names of the plan's members (UserName by UserIdx), for the list. Members gone
// since the read have none.
QHash<int, QString> ScanMemberNames(const ScanPlan& plan);

// The read with the names of its members.
struct ScanReading {
    ScanPlan plan;
    QHash<int, QString> names;
};

// ReadMailbox on a thread of its own. A stop request ends the read at the next message;
// what was read so far still arrives (plan.stopped set). A failure arrives as failed().
class ScanReadJob : public BackgroundJob {
    Q_OBJECT
public:
    // Made idle: connect the signals before start().
    ScanReadJob(int magIdx, ScanAccount account, QObject* parent = nullptr);
    void start();

Q_SIGNALS:
    // Messages read so far of the mailbox's total.
    void progressed(int done, int total);
    void finished(const yorukana::ScanReading& reading);

private:
    int magIdx_;
    ScanAccount account_;
};

// ApplyScan on a thread of its own. A failure of the removal, after the store has taken
// the plan, arrives as removalFailed(); any other failure as failed().
class ScanApplyJob : public BackgroundJob {
    Q_OBJECT
public:
    ScanApplyJob(ScanPlan plan, ScanAccount account, QObject* parent = nullptr);
    void start();

Q_SIGNALS:
    void finished(const yorukana::ScanResult& result);
    void removalFailed(const QString& reason);

private:
    ScanPlan plan_;
    ScanAccount account_;
};

}  // namespace yorukana
