/*
 * Turns requests about a magazine's members into checks and SQL statements on MagUser. Input
 * passes through two layers: the Validate functions only return a message and never write, and the
 * storing functions do not call them, so the caller must validate first. Changes to addresses,
 * pauses, additions and deletions also write consent events, inside the same transaction as the
 * row change, so that neither is stored without the other. Bulk changes hand their member numbers
 * over as one JSON parameter. Flag, counter and date numbers are mapped to columns through one
 * table ordered like MemberField.
 */
#include "members/MemberStore.h"

#include "mail/Mailbox.h"
#include "members/AddressText.h"
#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "platform/PlainText.h"
#include "store/MagazineData.h"
#include "store/MemberLimits.h"

#include <stdexcept>

namespace yorukana {
namespace {

// Indexed by the numeric value of MemberField, so the order here must match the enum exactly. A
// name moved or added in only one of the two would make bulk and reset commands write to the wrong
// column.
const char16_t* const kFieldColumns[] = {u"Flg1", u"Flg2", u"Flg3", u"Count1", u"Count2", u"UserDate1", u"UserDate2"};

QString FieldColumn(MemberField field)
{
    return QString::fromUtf16(kFieldColumns[int(field)]);
}

// Flags count from 1 and the enum from 0: flag 2 gives Flg1 + 2 - 1 = 1, which is "Flg2". The
// range test matters because flag 4 would otherwise land on Count1.
QString FlagColumn(int flag)
{
    if (flag < 1 || flag > 3)
        throw std::out_of_range("flag must be 1, 2 or 3");
    return FieldColumn(MemberField(int(MemberField::Flg1) + flag - 1));
}

// Relies on Count1 and Count2 being neighbours in the enum: counter 2 gives 3 + 2 - 1 = 4,
// "Count2".
QString CounterColumn(int counter)
{
    if (counter < 1 || counter > 2)
        throw std::out_of_range("counter must be 1 or 2");
    return FieldColumn(MemberField(int(MemberField::Count1) + counter - 1));
}

QString DateColumn(int date)
{
    if (date < 1 || date > 2)
        throw std::out_of_range("date must be 1 or 2");
    return FieldColumn(MemberField(int(MemberField::UserDate1) + date - 1));
}

// Begins with "and", so it can only follow a where clause, and the statement that takes it must
// bind :ids to the text of MemberSelectionJson. A number listed twice still matches its row once.
const QString kInSelection = u"and UserIdx in (select value from json_each(:ids))"_qs;

// Binds the eleven edited columns for both the insert and the update, so the two statements must
// use these same parameter names. The keys, and AddDate for an insert, are bound by the caller. A
// null text is replaced by an empty one, so both are stored alike.
void BindValues(Query& q, const MemberValues& v)
{
    q.bind(u":name"_qs, v.name.isNull() ? QString(u""_qs) : v.name);
    q.bind(u":adrs"_qs, v.address.isNull() ? QString(u""_qs) : v.address);
    q.bind(u":url"_qs, v.url.isNull() ? QString(u""_qs) : v.url);
    q.bind(u":sleep"_qs, v.paused ? 1 : 0);
    q.bind(u":f1"_qs, v.flags[0] ? 1 : 0);
    q.bind(u":f2"_qs, v.flags[1] ? 1 : 0);
    q.bind(u":f3"_qs, v.flags[2] ? 1 : 0);
    q.bind(u":c1"_qs, v.counters[0]);
    q.bind(u":c2"_qs, v.counters[1]);
    q.bind(u":d1"_qs, v.dates[0].isNull() ? QString(u""_qs) : v.dates[0]);
    q.bind(u":d2"_qs, v.dates[1].isNull() ? QString(u""_qs) : v.dates[1]);
}

}  // namespace

// ---- Checks and texts ----

namespace {

QString TooLongText(const QString& field, qsizetype limit)
{
    return field + u"は " + QString::number(limit) + u" 文字までです。";
}

}  // namespace

// The order decides which message the user sees: an empty or overlong address gets its own text
// instead of the general one about a wrong address.
QString ValidateMemberAddress(const QString& address)
{
    if (address.isEmpty())
        return u"メールアドレスが未入力です。"_qs;
    if (CharacterCount(address) > kMemberAddressLimit)
        return TooLongText(u"メールアドレス"_qs, kMemberAddressLimit);
    if (!IsMailAddress(address) || !IsSingleByteCp932(address) || !IsPlainMailbox(address))
        return u"メールアドレスが間違っています。確認してください。"_qs;
    return {};
}

QString ValidateMemberName(QStringView name)
{
    if (HasControlCharacter(name))
        return u"名前に改行やタブなどの制御文字は使えません。"_qs;
    if (CharacterCount(name) > kMemberNameLimit)
        return TooLongText(u"名前"_qs, kMemberNameLimit);
    return {};
}

QString ValidateMemberUrl(QStringView url)
{
    if (HasControlCharacter(url))
        return u"urlに改行やタブなどの制御文字は使えません。"_qs;
    if (CharacterCount(url) > kMemberUrlLimit)
        return TooLongText(u"url"_qs, kMemberUrlLimit);
    return {};
}

std::optional<MemberTextProblem> ValidateMemberTexts(const MemberValues& values)
{
    // All three checks run while the array is built; its order decides which problem is reported
    // when several texts are wrong.
    const std::pair<QString, MemberTextField> checks[] = {
        {ValidateMemberAddress(values.address), MemberTextField::Address},
        {ValidateMemberName(values.name), MemberTextField::Name},
        {ValidateMemberUrl(values.url), MemberTextField::Url},
    };
    for (const auto& [message, field] : checks)
        if (!message.isEmpty())
            return MemberTextProblem{message, field};
    return std::nullopt;
}

// The exemption for stored values works position by position. With a stored first counter of -5,
// an unchanged -5 passes, while -6 is refused, and so is -5 entered as the second counter unless
// that one also holds -5. Without stored, as for a new member, nothing is exempt.
QString ValidateMemberValues(const MemberValues& values, const MemberValues* stored)
{
    if (const std::optional<MemberTextProblem> problem = ValidateMemberTexts(values))
        return problem->message;
    for (size_t i = 0; i < values.counters.size(); ++i) {
        const qint64 counter = values.counters[i];
        if ((counter < 0 || counter > kCounterInputMax) && !(stored && stored->counters[i] == counter))
            return u"カウンタの値は0から2147483647までの整数で入力してください。"_qs;
    }
    for (size_t i = 0; i < values.dates.size(); ++i) {
        const QString& date = values.dates[i];
        if (!date.isEmpty() && !DateFromText(date).isValid() && !(stored && stored->dates[i] == date))
            return u"日付は正しい日付をyyyymmddの形で入力してください。"_qs;
    }
    return {};
}

QString DuplicateAddressQuestion()
{
    return u"同じメールアドレスが登録されています。追加しますか？"_qs;
}

QString DeleteMembersQuestion(int selectedCount, const QString& caption)
{
    if (selectedCount > 1)
        return u"選択された複数のメンバーを削除します。よろしいですか？"_qs;
    return u"「" + caption + u"」を削除します。よろしいですか？";
}

std::optional<MemberField> ResetFieldForTag(int tag)
{
    // Tags follow the enum shifted by one: tag 4 becomes 3, Count1. Other tags are turned away
    // before the cast, since the result is later used as a table index.
    if (tag < 1 || tag > 7)
        return std::nullopt;
    return MemberField(tag - 1);
}

QString ResetFieldQuestion(const QString& displayName)
{
    return u"メンバーすべてのフィールド「" + displayName + u"」を変更します。よろしいですか？";
}

// ---- Single members ----

int CountMembersWithAddress(int magIdx, const QString& address)
{
    // UserAdrs compares without regard to ASCII case (the column's collation).
    Query q;
    q.add(u"select count(*) from MagUser where MagIdx = :mag and UserAdrs = :adrs"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":adrs"_qs, address);
    q.open();
    // A count without grouping returns one row even when nothing matches, so the value is read
    // without testing for the end.
    return int(q.integer(0));
}

int InsertMember(int magIdx, const MemberValues& values, const ConsentDetail& consent)
{
    return InsertMember(magIdx, values, TodayText(), consent);
}

int InsertMember(int magIdx, const MemberValues& values, const QString& addDate, const ConsentDetail& consent)
{
    // The number is read, and the magazine found, in the transaction that inserts: two
    // processes adding at once otherwise both read the same largest number, and a magazine
    // deleted meanwhile would get a member under its old number.
    Transaction transaction;
    // Comes before the number is taken: if the magazine is gone, the exception leaves the function
    // with no row inserted and nothing committed.
    RequireMagazineRow(magIdx);
    const int userIdx = NextUserIdx(magIdx);
    Query q;
    q.add(u"insert into MagUser (MagIdx, UserIdx, UserName, UserAdrs, url, Sleep, Flg1, Flg2, Flg3,"_qs);
    q.add(u"  Count1, Count2, UserDate1, UserDate2, AddDate)"_qs);
    q.add(u"values (:mag, :idx, :name, :adrs, :url, :sleep, :f1, :f2, :f3, :c1, :c2, :d1, :d2, :add)"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":idx"_qs, userIdx);
    BindValues(q, values);
    q.bind(u":add"_qs, addDate);
    q.execute();
    // The caller's detail is copied so that an empty method can be filled in while its other
    // contents are kept.
    ConsentDetail event = consent;
    if (event.method.isEmpty())
        event.method = ByHandConsentMethod();
    RecordConsentEvent(magIdx, userIdx, ConsentEvent::AddedByHand, event);
    transaction.commit();
    return userIdx;
}

void UpdateMember(int magIdx, int userIdx, const MemberValues& values)
{
    Transaction transaction;
    // Read before the update, because the old address and pause state are needed to tell what
    // changed. For a member that does not exist this is empty, the update matches no row and no
    // event is written.
    const std::optional<MemberRow> before = ReadMember(magIdx, userIdx);
    Query q;
    q.add(u"update MagUser set UserName = :name, UserAdrs = :adrs, url = :url, Sleep = :sleep,"_qs);
    q.add(u"  Flg1 = :f1, Flg2 = :f2, Flg3 = :f3, Count1 = :c1, Count2 = :c2,"_qs);
    q.add(u"  UserDate1 = :d1, UserDate2 = :d2"_qs);
    q.add(u"where MagIdx = :mag and UserIdx = :idx"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":idx"_qs, userIdx);
    BindValues(q, values);
    q.execute();
    if (before) {
        // The address compares as the store does, without regard to ASCII case.
        if (before->values.address.compare(values.address, Qt::CaseInsensitive) != 0)
            RecordConsentEvent(magIdx, userIdx, ConsentEvent::AddressChanged,
                               {.note = u"変更前: "_qs + before->values.address});
        if (before->values.paused != values.paused)
            RecordConsentEvent(magIdx, userIdx, values.paused ? ConsentEvent::PausedByHand : ConsentEvent::Resumed);
    }
    transaction.commit();
}

void DeleteMember(int magIdx, int userIdx)
{
    DeleteMembers(magIdx, {userIdx});
}

void SetPaused(int magIdx, int userIdx, bool paused)
{
    SetPausedForMembers(magIdx, paused, {userIdx});
}

QList<int> MissingMembers(int magIdx, const QList<int>& userIdxs)
{
    QList<int> missing;
    if (userIdxs.isEmpty())
        return missing;
    Query q;
    q.add(u"select S.value from json_each(:ids) S"_qs);
    q.add(u"where not exists (select 1 from MagUser where MagIdx = :mag and UserIdx = S.value)"_qs);
    // The key of json_each is the position in the array, which gives the list's order. Repeats are
    // kept: for 5, 9, 5 where only 9 exists, the result is 5, 5.
    q.add(u"order by S.key"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":ids"_qs, MemberSelectionJson(userIdxs));
    for (q.open(); !q.eof(); q.next())
        missing << int(q.integer(0));
    return missing;
}

// ---- Bulk changes ----

int DeleteMembers(int magIdx, const QList<int>& userIdxs)
{
    if (userIdxs.isEmpty())
        return 0;
    const QString ids = MemberSelectionJson(userIdxs);
    Transaction transaction;
    // Must run before the delete: its condition picks members by their rows, which are gone
    // afterwards. Both statements use the same ids text, so they cover the same set.
    RecordConsentEventsWhere(magIdx, ConsentEvent::Deleted, {},
                             u"U.UserIdx in (select value from json_each(:ids))"_qs, {{u":ids"_qs, ids}});
    Query q;
    q.add(u"delete from MagUser where MagIdx = :mag"_qs);
    q.add(kInSelection);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":ids"_qs, ids);
    const int deleted = q.execute();
    transaction.commit();
    return deleted;
}

namespace {

// One update of a column to one value over the selected members of the magazine.
int SetColumnForSelection(const QString& column, const QVariant& value, int magIdx, const QList<int>& userIdxs)
{
    if (userIdxs.isEmpty())
        return 0;
    Query q;
    // A column name cannot be a bound parameter, so it is joined into the text; callers pass a
    // name from kFieldColumns or the fixed "Sleep". The value itself is bound.
    q.add(u"update MagUser set " + column + u" = :value");
    q.add(u"where MagIdx = :mag"_qs);
    q.add(kInSelection);
    q.bind(u":value"_qs, value);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":ids"_qs, MemberSelectionJson(userIdxs));
    return q.execute();
}

}  // namespace

int SetPausedForMembers(int magIdx, bool paused, const QList<int>& userIdxs)
{
    if (userIdxs.isEmpty())
        return 0;
    // Only a member whose state changes has something to record.
    Transaction transaction;
    // Has to precede the update, after which no selected member would differ from :sleep any more.
    // A NULL Sleep counts as not paused, so pausing such a member is recorded and resuming it is
    // not. The update has no such condition and also rewrites members already in the wanted state.
    RecordConsentEventsWhere(magIdx, paused ? ConsentEvent::PausedByHand : ConsentEvent::Resumed, {},
                             u"ifnull(U.Sleep, 0) <> :sleep and U.UserIdx in (select value from json_each(:ids))"_qs,
                             {{u":sleep"_qs, paused ? 1 : 0}, {u":ids"_qs, MemberSelectionJson(userIdxs)}});
    const int changed = SetColumnForSelection(u"Sleep"_qs, paused ? 1 : 0, magIdx, userIdxs);
    transaction.commit();
    return changed;
}

int SetFlagForMembers(int magIdx, int flag, bool on, const QList<int>& userIdxs)
{
    // The column is worked out before the selection is looked at, so a wrong flag number throws
    // even for an empty list.
    return SetColumnForSelection(FlagColumn(flag), on ? 1 : 0, magIdx, userIdxs);
}

// Set tests the value itself, while Add and Subtract must test the result for each selected
// member. Both of these become one addition with a signed operand: subtracting 10 from a stored 3
// adds -10 and gives -7, which is allowed because stored counters may be negative.
int ChangeCounterForMembers(int magIdx, int counter, CounterMode mode, qint64 value, const QList<int>& userIdxs)
{
    const QString column = CounterColumn(counter);
    if (userIdxs.isEmpty())
        return 0;
    const QString rangeMessage = u"カウンタの値が-2147483648から2147483647の範囲を超えるため、変更しませんでした。"_qs;

    // A missing counter counts as 0, as the list shows it, so adding to it gives a number.
    QString newValue;
    qint64 operand = value;
    switch (mode) {
    case CounterMode::Set:
        if (value < kCounterMin || value > kCounterMax)
            throw CounterRangeError(rangeMessage);
        newValue = u":value"_qs;
        break;
    case CounterMode::Add:
    // The widest useful step leads from one end of the range to the other: -2147483648 +
    // 4294967295 = 2147483647. The upper limit is therefore 2 * 2147483647 + 1; values within
    // these limits still go through the check against the stored counters.
    case CounterMode::Subtract:
        // Beyond this no stored counter can stay in range; it also keeps the negation safe.
        if (value < 2 * kCounterMin || value > 2 * kCounterMax + 1)
            throw CounterRangeError(rangeMessage);
        operand = mode == CounterMode::Add ? value : -value;
        newValue = u"ifnull(" + column + u", 0) + :value";
        break;
    }

    // The range check and the change form one unit, so no other writer slips between them.
    Transaction t;
    if (mode != CounterMode::Set) {
        Query check;
        check.add(u"select count(*) from MagUser where MagIdx = :mag"_qs);
        check.add(kInSelection);
        // The check uses the same expression and operand as the update, so it tests exactly what
        // would be written. A single member out of range is enough to refuse the change for the
        // whole selection. Set skips this, its result being the same for every member.
        check.add(u"and (" + newValue + u") not between :min and :max");
        check.bind(u":mag"_qs, magIdx);
        check.bind(u":ids"_qs, MemberSelectionJson(userIdxs));
        check.bind(u":value"_qs, operand);
        check.bind(u":min"_qs, kCounterMin);
        check.bind(u":max"_qs, kCounterMax);
        check.open();
        if (check.integer(0) > 0)
            throw CounterRangeError(rangeMessage);
    }
    Query q;
    q.add(u"update MagUser set " + column + u" = " + newValue);
    q.add(u"where MagIdx = :mag"_qs);
    q.add(kInSelection);
    q.bind(u":value"_qs, operand);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":ids"_qs, MemberSelectionJson(userIdxs));
    const int changed = q.execute();
    t.commit();
    return changed;
}

// The text is written as it comes; its form is not checked here, so the caller must bring a proper
// date.
int SetDateForMembers(int magIdx, int date, const QString& dateText, const QList<int>& userIdxs)
{
    return SetColumnForSelection(DateColumn(date), dateText, magIdx, userIdxs);
}

int ResetFieldForAllMembers(int magIdx, MemberField field, const QString& value)
{
    const bool isDate = field == MemberField::UserDate1 || field == MemberField::UserDate2;
    Query q;
    q.add(u"update MagUser set " + FieldColumn(field) + u" = :value where MagIdx = :mag");
    // Dates are stored as text, flags and counters as numbers, hence the two bindings. There is no
    // selection clause, so the reset reaches every member of the magazine.
    if (isDate)
        q.bind(u":value"_qs, value);
    else
        q.bind(u":value"_qs, 0);
    q.bind(u":mag"_qs, magIdx);
    return q.execute();
}

// The result cannot be paired with userIdxs by position: the rows come in the store's order,
// numbers without a member are left out and repeated ones appear once.
QStringList HomePages(int magIdx, const QList<int>& userIdxs)
{
    QStringList urls;
    if (userIdxs.isEmpty())
        return urls;
    Query q;
    q.add(u"select url from MagUser where MagIdx = :mag"_qs);
    q.add(kInSelection);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":ids"_qs, MemberSelectionJson(userIdxs));
    for (q.open(); !q.eof(); q.next())
        urls << q.text(0);
    return urls;
}

}  // namespace yorukana
