#pragma once
// The one list of sends that go at a time of their own (table ScheduledSend): what its
// stored numbers mean, and what a restore does to the entries it brings back. The sending
// layer adds, claims and runs the entries (sending/Schedule.h).
//
// An entry is an issue the publisher scheduled (recorded only as it goes, so that its
// condition selects the members of that moment), or the rest of an issue already recorded
// (a send that a cap or the end of the sending hours stopped, or one the publisher asked
// to go on later). It waits for its time, runs claimed by one process, and ends sent, or
// held for the publisher's word.

#include <QDateTime>
#include <QString>

namespace yorukana {

// ScheduledSend.Kind.
enum class ScheduleKind : int {
    Issue = 1,         // a scheduled issue, not recorded before it goes
    Continuation = 2,  // the rest of the recorded issue MagCnt
};

// ScheduledSend.State.
enum class ScheduleState : int {
    Waiting = 0,       // goes at DueAt
    Running = 1,       // claimed by a process that sends it (or died doing so)
    Done = 2,          // went out; kept so that nothing sends it again
    HeldLate = 3,      // found more than the grace time after DueAt: waits for the publisher
    HeldRestored = 4,  // brought back by a restore: waits for the publisher
    HeldFailed = 5,    // could not go (Note says why): waits for the publisher
};

// ScheduledSend.Cause: why a waiting entry waits for DueAt.
enum class ScheduleCause : int {
    Publisher = 0,    // the time the publisher gave
    Caps = 1,         // a cap of the server settings lets the rest go then
    Hours = 2,        // the sending hours begin again then
    Interrupted = 3,  // its send was stopped (the window closed) and goes on at once
};

// Whether the state is one of the holds.
bool IsHeld(ScheduleState state);

// The stored form of a moment, UTC to the second: "2027-01-04T09:00:00Z". Invalid gives
// an empty text; a text not of the form reads as an invalid moment.
QString ScheduleTimeText(const QDateTime& moment);
QDateTime ScheduleTimeFrom(const QString& text);

// A restore replaces the list with the backup's. Before its statements run,
// RememberSentSchedules notes (in a temporary table of the restore's transaction) the
// entries the store has seen go out; after them, HoldRestoredSchedules marks those
// entries sent again, whatever the backup says of them, and holds every other entry that
// has not gone out (HeldRestored): a backup's list may be days old, and its times passed
// or no longer wanted. Returns how many it held. Both run inside the restore's
// transaction; they throw StoreError.
void RememberSentSchedules();
int HoldRestoredSchedules();

// What a restore says of the entries it held.
QString HeldSchedulesText(int count);

}  // namespace yorukana
