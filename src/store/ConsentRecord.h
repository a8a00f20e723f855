#pragma once
// The record of how each member came onto a magazine's list and how they left it
// (table ConsentEvent): one row per event, with when it happened, the member's address
// then, how the member agreed (the publisher's wording, "手入力", "不明"), what the event
// came from (an import's file, a request's Message-ID, a backup) and the text the member
// was shown. The law on commercial mail asks the publisher to be able to prove each
// agreement for as long as mail goes out on it and a month after, so nothing here is
// ever changed, and rows go only by a prune of members who left long enough ago
// (members/Consent.h); a restore keeps the store's rows beside the file's, and deleting a
// whole magazine keeps its members' rows too, each with an event that says so.
//
// Every way a member comes in or goes out writes its event in the transaction that makes
// the change: the member dialog and `member add`, the import (in its own batches), a
// sign-up by mail, a restore; pausing and resuming, a request to stop found by the
// mailbox scan, the suppression list, a pause for bounces, a deletion by hand, by list,
// with the magazine or by a restore.

#include "platform/Error.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

namespace yorukana {

// What happened, as ConsentEvent.Event holds it. The numbers are stored: never reuse one.
enum class ConsentEvent : int {
    // Onto the list.
    Existing = 1,         // a member the store had before it kept this record
    AddedByHand = 2,      // the member dialog or `member add`
    Imported = 3,         // a line of a CSV import that added the member
    ImportUpdated = 4,    // a line of a CSV import that updated the member
    SignedUpByMail = 5,   // a request and its confirmation by mail
    Restored = 6,         // a restore brought the member back, or brought a member with no record
    Resumed = 7,          // a paused member receives mail again
    AddressChanged = 8,   // the member's address was changed by hand (the old one in Note)
    // Off the list, the member kept.
    PausedByHand = 20,
    UnsubscribedByMail = 21,  // a request to stop found by the mailbox scan
    Suppressed = 22,          // the address was put on the suppression list
    PausedByBounces = 23,
    // Off the list, the member gone: the rows stay until a prune.
    Deleted = 30,
    RemovedByList = 31,       // the removal by a list of addresses
    MagazineDeleted = 32,
    RemovedByRestore = 33,    // a restore of a file without the member
};

// True for the events after which the member no longer exists.
bool IsLeavingEvent(ConsentEvent event);

// What an event carries beside its kind; every text may be empty.
struct ConsentDetail {
    QString method;        // how the member agreed (events onto the list)
    QString note;          // the publisher's note, a reason, an old address
    QString source;        // an import's file name, a request's Message-ID, a list's file, a backup's
    QString confirmation;  // a sign-up's confirmation Message-ID
    QString shown;         // the text the member was shown
};

// The wording of a way in whose agreement nobody wrote down, and of the member dialog.
QString UnknownConsentMethod();  // "不明"
QString ByHandConsentMethod();   // "手入力"

// When an event happened, as the record keeps it: "yyyy/MM/dd HH:mm:ss", local time (the
// form of an issue's time), so that records and issues compare as text.
QString ConsentTimeText(const QDateTime& moment = QDateTime::currentDateTime());

// The condition, over "MagUser U", of a member whose record names a way they agreed other
// than "不明": what the send confirmation counts the members without.
QString KnownConsentCondition();

// Writes the event for the member (MagIdx, UserIdx) with the address the member has now;
// nothing when there is no such member. Returns the rows written.
int RecordConsentEvent(int magIdx, int userIdx, ConsentEvent event, const ConsentDetail& detail = {});

// Writes the event for every member of the magazine that `condition` selects: text of the
// program's own over "MagUser U" (never outside text), its values bound by name. Call it
// before the change that the condition would no longer see (a deletion, a pause).
// Returns the rows written.
int RecordConsentEventsWhere(int magIdx, ConsentEvent event, const ConsentDetail& detail, const QString& condition,
                             const std::vector<std::pair<QString, QVariant>>& parameters = {});

// A restore, inside its transaction: before the file's statements run, which members the
// store has; after they ran and the kept rows are back, an event for each member the
// restored store has without a record (or whose last event says they left) and for each
// member it no longer has. fileName names the backup in the events.
void NoteMembersBeforeRestore();
void RecordRestoreEvents(const QString& fileName);

}  // namespace yorukana
