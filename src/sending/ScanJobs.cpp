/*
 * Sums up a scan plan as counts and a Japanese confirmation text, and runs the mailbox read and
 * the apply as background work. The read job yields a plan with its members' names; the apply job
 * takes a plan and carries it out. Both work on copies captured at start, and close their thread's
 * store connection on every path before they report an outcome or rethrow.
 */
#include "sending/ScanJobs.h"

#include "mail/MailError.h"
#include "store/Store.h"

#include <QSet>

namespace yorukana {

namespace {

bool Pauses(ScanVerdict verdict)
{
    return verdict == ScanVerdict::BouncePause || verdict == ScanVerdict::RefusalPause
        || verdict == ScanVerdict::Unsubscribe;
}

// BouncePause and RefusalPause are in Pauses too, so one such item raises both figures;
// Unsubscribe pauses without being counted.
bool Counts(ScanVerdict verdict)
{
    return verdict == ScanVerdict::Bounce || verdict == ScanVerdict::BouncePause || verdict == ScanVerdict::Refusal
        || verdict == ScanVerdict::RefusalPause;
}

}  // namespace

ScanPlanCounts CountScanPlan(const ScanPlan& plan)
{
    ScanPlanCounts counts;
    // Two bounces and a BouncePause for member 7 give counted 3 but paused 1, since the set holds
    // each member once.
    QSet<int> paused;
    for (const ScanItem& item : plan.items) {
        if (Counts(item.verdict))
            ++counts.counted;
        if (Pauses(item.verdict) && item.userIdx > 0)
            paused.insert(item.userIdx);
        // Without a uid the item is not counted as a removal, though it may still count as a
        // bounce or a pause.
        if (Acts(item.verdict) && !item.uid.isEmpty())
            ++counts.removed;
    }
    counts.paused = int(paused.size());
    return counts;
}

QString ScanPlanSentence(const ScanPlanCounts& counts)
{
    QString text;
    // With nothing counted the sentence starts at the pauses; those and the removals are stated
    // even when 0.
    if (counts.counted > 0)
        text = u"返送 %1 件を回数に数え、"_qs.arg(counts.counted);
    return text + u"%1 人を配信停止にし、%2 通をメールボックスから削除します。"_qs.arg(counts.paused).arg(counts.removed);
}

QString ApplyScanQuestion(const ScanPlanCounts& counts)
{
    return ScanPlanSentence(counts) + u"よろしいですか？"_qs;
}

QHash<int, QString> ScanMemberNames(const ScanPlan& plan)
{
    QHash<int, QString> names;
    Query q;
    q.add(u"select UserName from MagUser where MagIdx = :mag and UserIdx = :user"_qs);
    q.bind(u":mag"_qs, plan.magIdx);
    for (const ScanItem& item : plan.items) {
        if (item.userIdx <= 0 || names.contains(item.userIdx))
            continue;
        // The magazine stays bound from above; only the member changes between runs.
        q.bind(u":user"_qs, item.userIdx);
        q.open();
        if (!q.eof())
            names.insert(item.userIdx, q.text(0));
        q.close();
    }
    return names;
}

ScanReadJob::ScanReadJob(int magIdx, ScanAccount account, QObject* parent)
    : BackgroundJob(parent), magIdx_(magIdx), account_(std::move(account))
{
}

void ScanReadJob::start()
{
    startWork([this, magIdx = magIdx_, account = account_] {
        ScanProgress progress;
        progress.step = [this](int done, int total) { report([this, done, total] { Q_EMIT progressed(done, total); }); };
        progress.stopRequested = [this] { return stopRequested(); };
        ScanReading reading;
        try {
            reading.plan = ReadMailbox(magIdx, account, progress);
            reading.names = ScanMemberNames(reading.plan);
        } catch (...) {
            // The store may close once every job has ended: this thread's connection first.
            CloseThreadConnection();
            // Rethrown so that the failure still leaves the work and can arrive as failed().
            throw;
        }
        CloseThreadConnection();
        report([this, reading] { Q_EMIT finished(reading); });
    });
}

ScanApplyJob::ScanApplyJob(ScanPlan plan, ScanAccount account, QObject* parent)
    : BackgroundJob(parent), plan_(std::move(plan)), account_(std::move(account))
{
}

void ScanApplyJob::start()
{
    startWork([this, plan = plan_, account = account_] {
        ScanResult result;
        try {
            result = ApplyScan(plan, account);
        } catch (const MailError& e) {
            // The apply talks to the server only after its commit, to remove what it handled.
            CloseThreadConnection();
            // The text is copied into the callback, which therefore does not depend on the
            // exception outliving this handler.
            report([this, text = e.text()] { Q_EMIT removalFailed(text); });
            return;
        } catch (...) {
            CloseThreadConnection();
            throw;
        }
        CloseThreadConnection();
        report([this, result] { Q_EMIT finished(result); });
    });
}

}  // namespace yorukana
