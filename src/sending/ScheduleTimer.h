#pragma once
// The one timer of the list of scheduled sends (sending/Schedule.h): a systemd user
// service that runs `yorukana-cli schedule run` for this store, and a timer that starts
// it at each time the list holds, rebuilt from the store whenever the list changes and
// at the end of every run. The system's own per-user timers wake it, rather than a
// scheduler of ours that would have to stay running; where no user systemd runs, the
// entries go only while the desktop program is open, which runs the list itself.
//
// The units live in $XDG_CONFIG_HOME/systemd/user (by default ~/.config/systemd/user),
// named with the store's id, so that two data folders keep timers of their own. Times are
// written in UTC, which no change to summer time moves.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace yorukana {

// The folder of the user's systemd units, ending with "/".
QString ScheduleUnitFolder();

// "yorukana-0123abcd-schedule": the service's and the timer's name without the suffix.
QString ScheduleUnitName();

// The service that runs `schedule run` with `program` (yorukana-cli) for these folders.
// Throws Error for a path that a unit cannot carry (a control character).
QString ScheduleServiceText(const QString& program, const QString& dataFolder, const QString& documentsFolder);

// The timer for these times (at least one).
QString ScheduleTimerText(const std::vector<QDateTime>& times);

// At most this many times go into the timer; each run writes the next ones.
inline constexpr int kTimerTimes = 50;

struct ScheduleTimerState {
    QString timerPath;               // the timer written; empty when nothing waits (no timer)
    std::vector<QDateTime> times;    // when it wakes
    bool enabled = false;            // systemctl took it (or removed it, with no timer)
    QString problem;                 // why systemctl could not, when it could not
    bool lingerOff = false;          // the user's systemd runs only while the user is logged in
    QList<int> turnedIntoEntries;    // issues whose old timer of their own became a list entry
};

// Writes (or removes) the units for the list as it is now and has the user's systemd take
// them. `program` is the command line's program. Throws Error when a unit cannot be
// written or removed; what systemctl says is in the state, never thrown: the list is kept
// and the desktop program runs it while open.
ScheduleTimerState RebuildScheduleTimer(const QString& program, const QDateTime& now);

// The command-line program beside the desktop program (they are installed together).
QString CommandLineProgramBeside(const QString& desktopProgram);

// What the publisher must know when the timer cannot wake a run while the computer is
// on and the program closed: how to have the user's systemd run ("loginctl
// enable-linger"). Empty when it can.
QStringList TimerAdvice(const ScheduleTimerState& state);

// Whether the user's systemd answers (so that entries go with the program closed).
bool UserSystemdRuns();

}  // namespace yorukana
