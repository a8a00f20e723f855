#include "sending/ScheduleRuns.h"

#include "sending/SendChannels.h"
#include "sending/SendPacing.h"
#include "store/Store.h"

#include <QTimer>

#include <algorithm>

namespace yorukana {
namespace {

// Other programs change the list too (the command line, the timer's run): looked at as
// often as a publisher would notice the difference.
constexpr int kPollMs = 60 * 1000;

// The run's reports, passed to the job's holder as queued calls that emit its signals.
class QueuedScheduleReporter final : public ScheduleRunReporter {
public:
    using Post = std::function<void(std::function<void()>)>;
    QueuedScheduleReporter(ScheduleRunJob* job, Post post) : job_(job), post_(std::move(post)) {}

    void entryStarting(const ScheduleEntry& entry, qint64 members) override
    {
        post_([j = job_, id = entry.id, members] { Q_EMIT j->entryStarting(id, members); });
    }
    void entryLine(const ScheduleEntry&, const QString& line) override
    {
        post_([j = job_, line] { Q_EMIT j->entryLine(line); });
    }
    void progress(int count) override
    {
        post_([j = job_, count] { Q_EMIT j->progress(count); });
    }
    void connectionFailed(const QString&) override {}
    void stoppedEarly(const QString&) override {}
    void waiting(const QDateTime& until) override
    {
        post_([j = job_, until] { Q_EMIT j->waiting(until); });
    }
    void waitingForTopOfHour(const QDateTime& until) override
    {
        post_([j = job_, until] { Q_EMIT j->waitingForTopOfHour(until); });
    }

private:
    ScheduleRunJob* job_;
    Post post_;
};

}  // namespace

QString ClosingWithSchedulesText(int waiting)
{
    return u"予約配信が "_qs + QString::number(waiting)
        + u" 件待っています。ユーザーの systemd が動いていないため、ヨルカナを閉じている間は送信されません。\r\n"
          u"閉じていても送信するには、端末で loginctl enable-linger を実行してログインし直してください"
          u" (「予約配信と送信する時間帯」のマニュアルを見てください)。\r\n終了しますか？";
}

ScheduleRunJob::ScheduleRunJob(QObject* parent) : BackgroundJob(parent) {}

void ScheduleRunJob::start(std::optional<int> only, ChannelFactory connect, SendPolicy policy)
{
    const std::atomic<bool>& stop = stopFlag();
    startWork([this, only, connect = std::move(connect), policy, &stop] {
        QueuedScheduleReporter reporter(this, [this](std::function<void()> call) { report(std::move(call)); });
        ScheduleRunResult result = only ? RunEntryNow(*only, connect, reporter, stop, policy)
                                        : RunDueEntries(connect, reporter, stop, policy);
        // The store may close once every job has ended: this thread's connection first.
        CloseThreadConnection();
        report([this, result = std::move(result)] { result_ = result; });
    });
}

ScheduleRuns::ScheduleRuns(QObject* parent) : QObject(parent), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        // What other programs changed shows within the minute.
        Q_EMIT changed();
        check();
        armTimer();
    });
}

ScheduleRuns::~ScheduleRuns()
{
    stopAll();
}

void ScheduleRuns::setChannels(ChannelFactory connect)
{
    connect_ = std::move(connect);
}

void ScheduleRuns::setPolicy(SendPolicy policy)
{
    policy_ = policy;
}

void ScheduleRuns::setTimerProgram(const QString& program)
{
    program_ = program;
}

void ScheduleRuns::watch()
{
    watching_ = true;
    check();
    armTimer();
}

bool ScheduleRuns::running() const
{
    return job_ && job_->isRunning();
}

void ScheduleRuns::check()
{
    if (closed_ || running())
        return;
    SendClock& clock = policy_.clock ? *policy_.clock : SystemClock();
    bool due = false;
    try {
        due = AnyEntryDue(clock.now());
    } catch (const Error& e) {
        Q_EMIT problem(e.text());
        return;
    }
    if (due)
        startRun(std::nullopt);
}

void ScheduleRuns::sendNow(int id)
{
    if (closed_)
        return;
    if (running()) {
        if (std::find(queued_.begin(), queued_.end(), id) == queued_.end())
            queued_.push_back(id);
        return;
    }
    startRun(id);
}

void ScheduleRuns::startRun(std::optional<int> only)
{
    // The run before may be the one whose end is being delivered: it goes once that is done.
    if (job_)
        job_.release()->deleteLater();
    job_ = std::make_unique<ScheduleRunJob>();
    ScheduleRunJob* job = job_.get();
    connect(job, &ScheduleRunJob::entryStarting, this, [this](int, qint64 members) { Q_EMIT started(members); });
    connect(job, &ScheduleRunJob::progress, this, &ScheduleRuns::progress);
    connect(job, &ScheduleRunJob::entryLine, this, [this](const QString& text) {
        Q_EMIT line(text);
        Q_EMIT changed();
    });
    connect(job, &ScheduleRunJob::waiting, this, [this](const QDateTime& until) {
        Q_EMIT notice(until.isValid() ? CapWaitText(until, QDateTime::currentDateTime()) : QString());
    });
    connect(job, &ScheduleRunJob::waitingForTopOfHour, this,
            [this](const QDateTime& until) { Q_EMIT notice(TopOfHourWaitText(until, QDateTime::currentDateTime())); });
    connect(job, &BackgroundJob::failed, this, &ScheduleRuns::problem);
    connect(job, &BackgroundJob::ended, this, [this, publisherAsked = only.has_value()] {
        // A run refused at its start (a restore holds the store) tries again at the next
        // look; only the publisher's own "send now" is told.
        if (publisherAsked && !job_->result().problem.isEmpty())
            Q_EMIT problem(job_->result().problem);
        runEnded();
    });
    job->start(only, connect_ ? *connect_ : SmtpChannelFactory(), policy_);
}

void ScheduleRuns::runEnded()
{
    Q_EMIT notice(QString());
    rebuildTimer();
    Q_EMIT changed();
    if (closed_)
        return;
    if (!queued_.empty()) {
        const int id = queued_.front();
        queued_.erase(queued_.begin());
        startRun(id);
        return;
    }
    check();
    armTimer();
}

void ScheduleRuns::listChanged()
{
    rebuildTimer();
    Q_EMIT changed();
    check();
    armTimer();
}

void ScheduleRuns::rebuildTimer()
{
    if (program_.isEmpty())
        return;
    try {
        advice_ = TimerAdvice(RebuildScheduleTimer(program_, QDateTime::currentDateTimeUtc()));
    } catch (const Error& e) {
        advice_ = QStringList{u"予約のタイマーを作れませんでした: "_qs + e.text()};
    }
}

void ScheduleRuns::armTimer()
{
    if (!watching_ || closed_)
        return;
    SendClock& clock = policy_.clock ? *policy_.clock : SystemClock();
    const QDateTime now = clock.now();
    qint64 wait = kPollMs;
    try {
        const std::vector<QDateTime> times = ScheduleWakeTimes(now);
        // A second late rather than early: times are whole seconds.
        if (!times.empty())
            wait = std::clamp<qint64>(now.msecsTo(times.front()) + 1000, 0, kPollMs);
    } catch (const Error&) {
        // The next look says what is wrong.
    }
    timer_->start(int(wait));
}

int ScheduleRuns::waitingWhileClosed() const
{
    int waiting = 0;
    for (const ScheduleEntry& entry : ReadScheduleEntries())
        waiting += entry.state == ScheduleState::Waiting ? 1 : 0;
    if (waiting == 0)
        return 0;
    // Whether the user's systemd wakes the timer now, not when it was last rebuilt: it may
    // have started or stopped since.
    return UserSystemdRuns() && advice_.isEmpty() ? 0 : waiting;
}

void ScheduleRuns::requestStop()
{
    closed_ = true;
    timer_->stop();
    queued_.clear();
    if (job_)
        job_->requestStop();
}

void ScheduleRuns::stopAll()
{
    requestStop();
    if (job_) {
        job_->wait();
        job_.reset();
    }
}

}  // namespace yorukana
