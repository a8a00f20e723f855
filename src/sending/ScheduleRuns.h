#pragma once
// The list of scheduled sends as the open desktop program runs it: where no user systemd
// wakes `schedule run` (and beside it where one does), the window looks at the list at each
// time it holds, and every minute for what other programs changed, and sends what is due
// with the same run the command line does (RunDueEntries), on a thread of its own. The
// claims keep the two from sending an entry twice. What the publisher sends now from the
// list goes the same way. After every run and every change the one timer is rebuilt.

#include "platform/BackgroundJob.h"
#include "sending/Schedule.h"
#include "sending/ScheduleTimer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace yorukana {

// One run of the list on a thread of its own: the due entries, or one entry the publisher
// sends now. What it reports arrives as its signals on the holder's thread.
class ScheduleRunJob : public BackgroundJob {
    Q_OBJECT
public:
    explicit ScheduleRunJob(QObject* parent = nullptr);
    // Starts the run, once; connect the signals first. `only`: the entry to send now.
    void start(std::optional<int> only, ChannelFactory connect, SendPolicy policy);
    // What the run did; whole once ended() was delivered.
    const ScheduleRunResult& result() const { return result_; }

Q_SIGNALS:
    // An entry's send begins, to this many members.
    void entryStarting(int id, qint64 members);
    // A line for the publisher about one entry.
    void entryLine(const QString& line);
    // Recipients handled since the last report.
    void progress(int count);
    // As SendReporter::waiting and SendReporter::waitingForTopOfHour.
    void waiting(const QDateTime& until);
    void waitingForTopOfHour(const QDateTime& until);

private:
    ScheduleRunResult result_;
};

// The question at closing while entries wait that nothing will send with the program
// closed: that they will not go, and how to have them go (a user systemd that lingers).
QString ClosingWithSchedulesText(int waiting);

class ScheduleRuns : public QObject {
    Q_OBJECT
public:
    explicit ScheduleRuns(QObject* parent = nullptr);
    // Stops a run and waits for it, as stopAll().
    ~ScheduleRuns() override;

    // How runs connect (the stored server settings by default) and pace themselves.
    void setChannels(ChannelFactory connect);
    void setPolicy(SendPolicy policy);
    // The command-line program the timer runs (beside the desktop program); empty leaves
    // the timer as it is.
    void setTimerProgram(const QString& program);

    // From now on the list is looked at every minute and at each time it holds.
    void watch();
    // Looks at the list now: a run starts when something is due and no run goes.
    void check();
    // The entry goes now, as the publisher asked, after the run that goes, if one does.
    void sendNow(int id);
    bool running() const;

    // After a change to the list (an entry added, moved, edited, cancelled, confirmed): the
    // timer is rebuilt, the list looked at, and changed() told.
    void listChanged();
    // What the timer rebuilt last says the publisher must know (no user systemd): empty
    // when the timer wakes runs with the program closed.
    const QStringList& timerAdvice() const { return advice_; }
    // Entries that wait but will not go while the program is closed: no user systemd runs
    // (or runs only while the user is logged in). 0 when none waits or the timer wakes them.
    int waitingWhileClosed() const;

    // The closing program: the run hears a stop request, its entry goes back to the list,
    // and nothing more starts.
    void requestStop();
    void stopAll();

Q_SIGNALS:
    // The list changed (a run sent, moved or held entries; the publisher changed it).
    void changed();
    // A run began an entry's send to this many members, and its progress.
    void started(qint64 members);
    void progress(int handled);
    // A line for the status bar about an entry; a wait's line ("送信上限のため…"), empty
    // when the wait ends.
    void line(const QString& text);
    void notice(const QString& text);
    // What went wrong beyond an entry (the run could not begin): the text to show.
    void problem(const QString& text);

private:
    void startRun(std::optional<int> only);
    void runEnded();
    void rebuildTimer();
    void armTimer();

    std::optional<ChannelFactory> connect_;
    SendPolicy policy_;
    QString program_;
    QStringList advice_;
    QTimer* timer_ = nullptr;
    std::unique_ptr<ScheduleRunJob> job_;
    std::vector<int> queued_;  // entries the publisher sends now, after the run that goes
    bool watching_ = false;
    bool closed_ = false;
};

}  // namespace yorukana
