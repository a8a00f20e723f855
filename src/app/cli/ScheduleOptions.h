#pragma once
// What the commands that add to or change the list of scheduled sends share (send --at,
// schedule): the time an entry goes, written as the publisher reads it, and the one timer
// rebuilt after every change, with what the publisher must know when it cannot wake a run
// (no user systemd) and how to have one.

#include "cli/Command.h"

#include <QDateTime>

#include <optional>

namespace yorukana::cli {

// "--at YYYY-MM-DD HH:MM" in local time; nullopt without it, UsageError for another form.
std::optional<QDateTime> TakeAtOption(Options& options);

// "2027-01-05 09:00" in local time.
QString ScheduleTimeShown(const QDateTime& at);

// Rebuilds the timer for this program; the advice, or a failure to write the units, goes
// to standard error. Never throws: the list itself is already stored.
void RebuildTimerAndTell(const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace yorukana::cli
