#pragma once
// Members of one magazine in MagUser: adding, editing, deleting, pausing, and the bulk
// changes of one field over a selection or over every member. Each bulk change is one
// statement however many members it touches.

#include "members/MemberRows.h"
#include "store/ConsentRecord.h"
#include "store/Store.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace yorukana {

// The user fields a bulk or reset command can change, in FieldNames order.
enum class MemberField { Flg1, Flg2, Flg3, Count1, Count2, UserDate1, UserDate2 };

// How ChangeCounterForMembers treats the value: 0 set, 1 add, 2 subtract.
enum class CounterMode { Set = 0, Add = 1, Subtract = 2 };

// Counters hold 32-bit signed numbers. A change that would carry a counter outside that
// range is refused as a whole, with this error, before anything is written.
class CounterRangeError : public StoreError {
public:
    using StoreError::StoreError;
};

inline constexpr qint64 kCounterInputMax = 2147483647;  // the member dialog's range 0..max
inline constexpr qint64 kCounterMin = -2147483647 - 1;  // what a stored counter may hold
inline constexpr qint64 kCounterMax = 2147483647;

// ---- Checks and texts shared by the dialogs and the command line ----

// Empty text when the address may be stored; else the warning: "メールアドレスが未入力です。"
// for an empty address, "メールアドレスが間違っています。確認してください。" when it fails
// IsMailAddress, holds a character that is not single-byte in CP932 or is not one plain
// mailbox (mail/Mailbox.h: a ">", a space or a line break would let the address add to
// the SMTP command or the header field that carries it).
QString ValidateMemberAddress(const QString& address);

// Empty text when the name, or the home page, may be stored: neither may hold a control
// character (the name goes into mail, the home page to the desktop's browser), nor be
// longer than its limit (store/MemberLimits.h), nor may the address.
QString ValidateMemberName(QStringView name);
QString ValidateMemberUrl(QStringView url);

// The text field a refusal is about, for the dialog to put the focus there.
enum class MemberTextField { Address, Name, Url };
struct MemberTextProblem {
    QString message;
    MemberTextField field;
};

// The address first, then the name and the home page; nullopt when all may be stored.
// Every place that stores a member's texts (the dialog, the command line, the import)
// checks them here.
std::optional<MemberTextProblem> ValidateMemberTexts(const MemberValues& values);

// ValidateMemberTexts, then counters within 0..2147483647 and dates that are empty or a
// real day as "yyyymmdd". Empty text when the values may be stored. When editing, stored
// is the member as it is: a counter or date still equal to it passes, since a counter
// taken below zero or a date an import left is the store's, not new input.
QString ValidateMemberValues(const MemberValues& values, const MemberValues* stored = nullptr);

// The question on adding an address the magazine already has.
QString DuplicateAddressQuestion();

// The question before deleting: several rows, or one named by its caption.
QString DeleteMembersQuestion(int selectedCount, const QString& caption);

// The field and value of a reset command's tag 1..7; nullopt for another tag.
std::optional<MemberField> ResetFieldForTag(int tag);

// The question before a reset, with the field's display name.
QString ResetFieldQuestion(const QString& displayName);

// ---- Single members ----

// Members of the magazine whose address equals this one, ASCII case ignored.
int CountMembersWithAddress(int magIdx, const QString& address);

// Stores a new member under the magazine's next number with AddDate addDate ("yyyymmdd");
// the first form uses today. Returns the new UserIdx. The number is read, the row and its
// consent event written in one transaction: "手入力" unless consent names another way,
// with the publisher's note. Throws MagazineGoneError (store/MagazineData.h) when the
// magazine was deleted meanwhile.
int InsertMember(int magIdx, const MemberValues& values, const ConsentDetail& consent = {});
int InsertMember(int magIdx, const MemberValues& values, const QString& addDate, const ConsentDetail& consent = {});

// Writes the eleven edited columns of one member; AddDate stays. A pause, a resume or a
// new address is an event of the member's consent record, written with the change.
void UpdateMember(int magIdx, int userIdx, const MemberValues& values);

// Deletions and pauses by hand write their events of the consent record with the change.
void DeleteMember(int magIdx, int userIdx);

void SetPaused(int magIdx, int userIdx, bool paused);

// The numbers of the list that no member of the magazine has, in list order.
QList<int> MissingMembers(int magIdx, const QList<int>& userIdxs);

// ---- Bulk changes over a set of members, one statement each; they return the rows changed ----

// Deletes the listed members; returns how many rows went (a number listed twice, or one
// the magazine does not have, deletes nothing more).
int DeleteMembers(int magIdx, const QList<int>& userIdxs);

int SetPausedForMembers(int magIdx, bool paused, const QList<int>& userIdxs);

// flag is 1..3.
int SetFlagForMembers(int magIdx, int flag, bool on, const QList<int>& userIdxs);

// counter is 1..2. Throws CounterRangeError (nothing written) when a result would leave
// the 32-bit range.
int ChangeCounterForMembers(int magIdx, int counter, CounterMode mode, qint64 value, const QList<int>& userIdxs);

// date is 1..2; dateText is "yyyymmdd".
int SetDateForMembers(int magIdx, int date, const QString& dateText, const QList<int>& userIdxs);

// Every member of the magazine: flags and counters take 0 (value ignored), dates take the
// "yyyymmdd" text of value.
int ResetFieldForAllMembers(int magIdx, MemberField field, const QString& value = {});

// The url of every listed member, empty ones included, in the store's order.
QStringList HomePages(int magIdx, const QList<int>& userIdxs);

}  // namespace yorukana
