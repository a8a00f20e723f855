#pragma once
// The one way work runs off the user-interface thread. A job object lives on the thread
// that makes it (its owner's, normally the window's), owns the thread its work runs on,
// and hands what the work reports back as queued calls to itself: they run on the
// owner's thread, in the order reported, and are dropped with the job object when it goes
// first. So a job held by its owner never reaches a receiver that is gone.
//
// The work never waits for the owner's thread, so stopping is a request the work reads
// and a plain join: no event loop runs while the owner waits.
//
// A job class derives from BackgroundJob, declares the signals of its work, and starts
// the work with startWork(); the work reports with report(), whose calls emit those
// signals on the owner's thread. The work holds its own copies of what it reads: a
// derived class's members are gone before the base destructor joins the thread.

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace yorukana {

class BackgroundJob : public QObject {
    Q_OBJECT
public:
    explicit BackgroundJob(QObject* parent = nullptr);
    // Requests a stop and waits for the work to end. What it reported and was not yet
    // delivered is dropped.
    ~BackgroundJob() override;

    // True from the start until ended() was delivered on the owner's thread.
    bool isRunning() const { return started_ && !ended_; }
    bool hasEnded() const { return ended_; }

    // Asks the work to end at its next check. Safe from any thread.
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_; }

    // Blocks until the work's thread has ended or the deadline passed, without running any
    // event: what the work reported stays queued. True when the work has ended (or never
    // started).
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

Q_SIGNALS:
    // The work threw: its text. Followed by ended().
    void failed(const QString& reason);
    // The last signal of a job, after everything its work reported.
    void ended();

protected:
    // Runs work on a thread of its own; a job runs once.
    void startWork(std::function<void()> work, QThread::Priority priority = QThread::InheritPriority);

    // From the work's thread: call runs later on the owner's thread, unless the job
    // object is destroyed first.
    void report(std::function<void()> call);

    // The flag the work reads to end early.
    const std::atomic<bool>& stopFlag() const { return stop_; }

private:
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> stop_{false};
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace yorukana
