#pragma once
// Addresses a magazine never mails again unless the publisher says so: those who asked to
// stop, and members the publisher paused ("配信停止"). A paused member is the store's own
// record of a stop, kept in MagUser.Sleep; the list (table Suppression) holds the rest by
// address, and keeps a paused member's address when the member is deleted (a trigger of
// the store does that for every way of deleting). So an address is suppressed for a
// magazine while it is on the magazine's list or a paused member of it has it.
//
// What refuses a suppressed address: adding a member who would receive mail (an import,
// `member add`, the member dialog) and making a member who would receive mail of an edit
// (resuming a paused member, giving one a suppressed address). The publisher's word
// (`--allow-suppressed`, a question in the window) lets it through and takes the address
// off the list. Putting an address on the list pauses the magazine's members who have it.

#include "members/MemberRows.h"
#include "store/ConsentRecord.h"

#include <QList>
#include <QString>

#include <optional>

namespace yorukana {

struct SuppressedAddress {
    QString address;
    QString addDate;           // "yyyymmdd"; empty for a paused member
    QString reason;            // why it is there
    bool pausedMember = false; // a paused member's address, not on the list itself
};

// Every suppressed address of the magazine: the list in address order, then the paused
// members' addresses that are not on it.
QList<SuppressedAddress> SuppressedAddresses(int magIdx);

// True when the address is on the magazine's list or a paused member other than
// exceptUserIdx has it (ASCII case ignored).
bool IsSuppressed(int magIdx, const QString& address, int exceptUserIdx = 0);

// Puts the address on the list (today, with the reason) unless it is there already, and
// pauses the magazine's members who have it, in one transaction; each member it pauses
// gets the event of the consent record (ConsentEvent::Suppressed with the reason as its
// note). Returns false when it was on the list already.
bool AddSuppressed(int magIdx, const QString& address, const QString& reason);
// The same inside the caller's transaction, the members it pauses getting `event` with
// `detail` (a request to stop by mail, for one).
bool AddSuppressedWithin(int magIdx, const QString& address, const QString& reason,
                         ConsentEvent event = ConsentEvent::Suppressed, const ConsentDetail& detail = {});

// Takes the address off the list; false when it was not on it. Paused members stay paused.
bool RemoveSuppressed(int magIdx, const QString& address);

// The suppressed address that storing these values would mail again, or nullopt: a new
// member (userIdx 0), or an edited one whose address changes, who is not paused and
// whose address is suppressed. Resuming a paused member in an edit is the publisher's own
// word and is not refused.
std::optional<QString> SuppressedAddressOf(int magIdx, const MemberValues& values, int userIdx = 0,
                                           const QString& storedAddress = QString());

// After a member who receives mail was stored with these values: their address is no
// longer suppressed.
void LiftSuppressionFor(int magIdx, const MemberValues& values);

// The reason of an address put on the list by hand.
QString ByHandReason();

// The refusal of a suppressed address, and the window's question that lifts it.
QString SuppressedRefusal(const QString& address);
QString SuppressedQuestion(const QString& address);

}  // namespace yorukana
