#include "members/CsvImport.h"

#include "members/AddressText.h"
#include "members/Csv.h"
#include "members/MemberStore.h"
#include "members/Suppression.h"
#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "platform/Folders.h"
#include "platform/PlainText.h"
#include "platform/LogFile.h"
#include "platform/SystemText.h"
#include "platform/TextFile.h"
#include "store/ConsentRecord.h"
#include "store/MagazineData.h"
#include "store/MagazineRecord.h"
#include "store/MemberLimits.h"
#include "store/Store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

namespace yorukana {
namespace {

enum Field { Name, Address, Url, Flag1, Flag2, Flag3, Count1, Count2, Date1, Date2, AddDate };

const char16_t* const kColumns[kImportFields] = {u"UserName", u"UserAdrs", u"url", u"Flg1", u"Flg2", u"Flg3",
                                                 u"Count1", u"Count2", u"UserDate1", u"UserDate2", u"AddDate"};

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool HasAsciiDigit(QStringView text)
{
    return std::any_of(text.begin(), text.end(), IsAsciiDigit);
}

qsizetype DigitsFrom(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && IsAsciiDigit(text[end]))
        ++end;
    return end - from;
}

// Digits from `at`, between `least` and `most` of them, as a number; where they end.
std::optional<int> NumberAt(QStringView text, qsizetype& at, qsizetype least, qsizetype most)
{
    const qsizetype digits = DigitsFrom(text, at);
    if (digits < least || digits > most)
        return std::nullopt;
    const int value = text.sliced(at, digits).toInt();
    at += digits;
    return value;
}

// A time after a date: blanks or "T", then "h:mm", "h:mm:ss" or "h:mm:ss.fff".
bool IsTimeAfterDate(QStringView rest)
{
    qsizetype at = 0;
    if (rest.startsWith(u'T'))
        at = 1;
    else
        while (at < rest.size() && rest[at].isSpace())
            ++at;
    if (at == 0)
        return false;
    const std::optional<int> hour = NumberAt(rest, at, 1, 2);
    if (!hour || at >= rest.size() || rest[at] != u':')
        return false;
    ++at;
    const std::optional<int> minute = NumberAt(rest, at, 2, 2);
    int second = 0;
    if (minute && at < rest.size() && rest[at] == u':') {
        ++at;
        const std::optional<int> s = NumberAt(rest, at, 2, 2);
        if (!s)
            return false;
        second = *s;
        if (at < rest.size() && rest[at] == u'.') {
            ++at;
            if (!NumberAt(rest, at, 1, 9))
                return false;
        }
    }
    return minute && at == rest.size() && QTime(*hour, *minute, second).isValid();
}

// The day of a date field: "yyyy/m/d" or "yyyy-m-d", a time after it allowed, or
// "yyyymmdd"; nullopt for anything else and for days the calendar lacks.
std::optional<QDate> DateOfField(QStringView text)
{
    text = text.trimmed();
    if (text.size() == 8 && DigitsFrom(text, 0) == 8) {
        const QDate date = DateFromText(text);
        return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
    }
    qsizetype at = 0;
    const std::optional<int> year = NumberAt(text, at, 4, 4);
    if (!year || at >= text.size() || (text[at] != u'/' && text[at] != u'-'))
        return std::nullopt;
    const QChar separator = text[at++];
    const std::optional<int> month = NumberAt(text, at, 1, 2);
    if (!month || at >= text.size() || text[at] != separator)
        return std::nullopt;
    ++at;
    const std::optional<int> day = NumberAt(text, at, 1, 2);
    if (!day || (at < text.size() && !IsTimeAfterDate(text.sliced(at))))
        return std::nullopt;
    const QDate date(*year, *month, *day);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// ImportCounterValue as a view: of the text, or of `made` when commas had to go.
QStringView CounterValueView(QStringView text, QString& made)
{
    if (!HasAsciiDigit(text))
        return u"0";
    if (!text.contains(u','))
        return text;
    made = text.toString().remove(u',');
    return made;
}

// A counter value read as a number, as ImportCounterStoreValue hands it to the store;
// nullopt when it stays text.
std::optional<qint64> CounterNumber(QStringView counterValue)
{
    // [+-]digits, or [+-]digits "." digits with digits on at least one side.
    const QStringView t = counterValue.trimmed();
    const qsizetype begin = !t.isEmpty() && (t[0] == u'+' || t[0] == u'-') ? 1 : 0;
    qsizetype i = begin;
    qint64 n = 0;  // the first 18 digits, which cannot overflow
    for (; i < t.size() && IsAsciiDigit(t[i]); ++i)
        if (i - begin < 18)
            n = n * 10 + (t[i].unicode() - u'0');
    const qsizetype whole = i - begin;
    if (whole > 0 && i == t.size()) {
        if (whole <= 18)
            return t[0] == u'-' ? -n : n;
        bool ok = false;
        const qint64 longer = t.toLongLong(&ok);
        if (ok)
            return longer;
    } else if (i < t.size() && t[i] == u'.') {
        qsizetype j = i + 1;
        while (j < t.size() && IsAsciiDigit(t[j]))
            ++j;
        if (j == t.size() && (whole > 0 || j > i + 1)) {
            // Within the range the store keeps, rounding is exact; beyond it the text is
            // left as it is, to be refused.
            const double rounded = std::nearbyint(t.toDouble());
            if (std::fabs(rounded) < 4e9)
                return qint64(rounded);
        }
    }
    return std::nullopt;
}

// ImportDateValue as a view: of the text, of today's text, or of `made` for a date the
// text had to be rewritten into; nullopt for text that is no date.
std::optional<QStringView> ImportDateView(QStringView text, QStringView todayText, QString& made)
{
    if (text.isEmpty())
        return todayText;
    if (text.size() == 8 && IsDateText(text))
        return text;
    const std::optional<QDate> date = DateOfField(text);
    if (!date)
        return std::nullopt;
    made = DateText(*date);
    return QStringView(made);
}

// A counter value as the store's number column takes it: SQLite turns text that is a
// number literal into that number, and the column keeps only whole numbers.
std::optional<qint64> StoredNumber(QStringView text)
{
    static const QRegularExpression literal(u"\\A\\s*[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?\\s*\\z"_qs);
    if (!literal.match(text).hasMatch())
        return std::nullopt;
    const double number = text.trimmed().toDouble();
    if (number != std::trunc(number) || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    return qint64(number);
}

constexpr qint64 kCounterLeast = -2147483648LL;
constexpr qint64 kCounterMost = 2147483647LL;

// The magazine's seven display names; empty ones for a number without a magazine row.
QStringList MagazineFieldNames(int magIdx)
{
    const std::optional<MagazineRecord> magazine = ReadMagazine(magIdx);
    return magazine ? magazine->fieldNames : QStringList(7, QString());
}

// One field of a data line as the store is handed it.
struct FieldValue {
    enum class Kind : quint8 { Absent, Text, Integer } kind = Kind::Absent;
    qint64 integer = 0;
    QStringView text;
};

// The values of one data line, field by field.
struct LineValues {
    std::array<FieldValue, kImportFields> values;
    QStringView address;  // the address field as read, for the log
    bool rejected = false;
    bool badAddress = false;
    bool noAddress = false;  // the line is too short to reach the address column
    QString problems;        // what the log says about the line: why it was refused
    // Date fields that were no date, taken as absent: "display name「text」" each.
    QStringList unreadDates;
};

// The first control character of the text as "U+0007", or empty text when there is none.
QString FirstControlCharacter(QStringView text)
{
    if (!HasControlCharacter(text))
        return {};
    for (const QChar c : text)
        if (HasControlCharacter(QStringView(&c, 1)))
            return u"U+" + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
    return {};
}

// A value of a file as the log shows it: one line, and no longer than a line.
QString ShownValue(QStringView text)
{
    constexpr qsizetype kLongest = 60;
    QString shown = ShowControlCharacters(text.left(kLongest));
    if (text.size() > kLongest)
        shown += u"…";
    return shown;
}

// Reads data lines into values, reusing its storage from line to line: the views it
// hands out hold until the next line is read.
class LineReader {
public:
    // fieldNames: the magazine's seven display names, which the log uses.
    LineReader(const ImportMapping& mapping, const QString& todayText, const QStringList& fieldNames)
        : todayText_(todayText), names_(ImportFieldNames(fieldNames))
    {
        for (int f = 0; f < kImportFields; ++f) {
            columns_[f] = ImportColumnOfField(mapping, f);
            used_ = std::max(used_, size_t(columns_[f] + 1));
        }
    }

    // How many fields from the left of a line the mapping reads.
    size_t fieldsUsed() const { return used_; }

    const LineValues& read(const std::vector<QStringView>& fields)
    {
        line_ = LineValues();
        for (int f = 0; f < kImportFields; ++f) {
            const int column = columns_[f];
            if (column < 0 || size_t(column) >= fields.size()) {
                if (f == Address && column >= 0)
                    line_.noAddress = true;
                continue;
            }
            const QStringView field = fields[size_t(column)];
            FieldValue& value = line_.values[f];
            value.kind = FieldValue::Kind::Text;
            value.text = field;
            switch (f) {
            case Address:
                line_.address = field;
                if (CharacterCount(field) > kMemberAddressLimit) {
                    line_.rejected = true;
                    refuse(TooLongText(f, field));
                    // The log shows the start of it, not all of it.
                    line_.address = field.first(kMemberAddressLimit);
                } else if (!IsImportableAddress(field)) {
                    line_.rejected = line_.badAddress = true;
                    refuse(u"メールアドレスが正しくありません。"_qs);
                }
                break;
            case Name:
            case Url:
                readText(f, field, value);
                break;
            case Flag1:
            case Flag2:
            case Flag3:
                value.kind = FieldValue::Kind::Integer;
                value.integer = ImportFlagValue(field);
                break;
            case Count1:
            case Count2:
                readCounter(f, field, value);
                break;
            default:
                if (const std::optional<QStringView> date = ImportDateView(field, todayText_, made_[f])) {
                    value.text = *date;
                } else {
                    value.kind = FieldValue::Kind::Absent;
                    line_.unreadDates << names_[f] + u"「" + ShownValue(field) + u"」";
                }
            }
        }
        return line_;
    }

private:
    void refuse(const QString& why)
    {
        if (!line_.problems.isEmpty())
            line_.problems += u' ';
        line_.problems += why;
    }

    QString TooLongText(int f, QStringView field) const
    {
        const qsizetype limit = f == Name ? kMemberNameLimit : f == Url ? kMemberUrlLimit : kMemberAddressLimit;
        return names_[f] + u"が長すぎるため取り込みません (" + QString::number(CharacterCount(field)) + u" 文字、上限 "
               + QString::number(limit) + u" 文字)。";
    }

    // The name reaches mail headers and the home page the browser: neither may hold a
    // control character. A tab is a space that a spreadsheet wrote; it breaks neither a
    // header nor a line, so it is taken as one. A line break a quoted field brought along
    // is refused like any other control character.
    void readText(int f, QStringView field, FieldValue& value)
    {
        if (CharacterCount(field) > (f == Name ? kMemberNameLimit : kMemberUrlLimit)) {
            line_.rejected = true;
            refuse(TooLongText(f, field));
            return;
        }
        if (field.contains(u'\t')) {
            made_[f] = field.toString().replace(u'\t', u' ');
            value.text = made_[f];
        }
        const QString control = FirstControlCharacter(value.text);
        if (control.isEmpty())
            return;
        line_.rejected = true;
        refuse(names_[f] + u"に制御文字 (" + control + u") があるため取り込みません。");
    }

    // A counter the store's column cannot keep refuses the line, whether it would add a
    // member or update one: clamping an update to the limit would store a number the file
    // never held.
    void readCounter(int f, QStringView field, FieldValue& value)
    {
        const QStringView counter = CounterValueView(field, made_[f]);
        std::optional<qint64> n = CounterNumber(counter);
        if (!n)
            n = StoredNumber(counter);
        if (n && *n >= kCounterLeast && *n <= kCounterMost) {
            value.kind = FieldValue::Kind::Integer;
            value.integer = *n;
            return;
        }
        value.kind = FieldValue::Kind::Absent;
        line_.rejected = true;
        refuse(names_[f] + u"の「" + ShownValue(field) + u"」は " + QString::number(kCounterLeast) + u" から "
               + QString::number(kCounterMost) + u" までの整数ではないため取り込みません。");
    }

    std::array<int, kImportFields> columns_;
    size_t used_ = 0;
    QString todayText_;
    QStringList names_;
    std::array<QString, kImportFields> made_;
    LineValues line_;
};

// A counter value as the store's number column takes it: SQLite turns text that is a
// number literal into that number, and the column keeps only whole numbers.
std::optional<qint64> StoredInteger(const FieldValue& value)
{
    if (value.kind == FieldValue::Kind::Integer)
        return value.integer;
    return StoredNumber(value.text);
}

// The addresses of one magazine as a set of fingerprints: the address index compares
// addresses with the ASCII letter case ignored, and so do these. An address whose
// fingerprint is missing is certainly not a member's, so the import looks up only the
// rest in the store; in a first import of a file that is none.
class AddressFingerprints {
public:
    static quint64 Of(QStringView address)
    {
        quint64 hash = 14695981039346656037ULL;  // FNV-1a
        for (QChar c : address) {
            char16_t u = c.unicode();
            if (u >= u'A' && u <= u'Z')
                u += u'a' - u'A';
            hash = (hash ^ u) * 1099511628211ULL;
        }
        return hash;
    }

    // Brings the set up to date at the start of a write transaction: read again whenever
    // another connection has written since, as it may have added members.
    void refresh(int magIdx)
    {
        const qint64 version = SelectInteger(u"pragma data_version"_qs);
        if (version == version_)
            return;
        version_ = version;
        stored_.clear();
        added_.clear();
        Query q;
        q.setText(u"select UserAdrs from MagUser where MagIdx = ?"_qs);
        q.bindInteger(1, magIdx);
        for (q.open(); !q.eof(); q.next())
            stored_.push_back(Of(q.text(0)));
        std::sort(stored_.begin(), stored_.end());
    }

    bool mayHave(quint64 fingerprint) const
    {
        return std::binary_search(stored_.begin(), stored_.end(), fingerprint) || added_.contains(fingerprint);
    }

    void add(quint64 fingerprint) { added_.insert(fingerprint); }

private:
    std::optional<qint64> version_;
    std::vector<quint64> stored_;     // sorted
    QSet<quint64> added_;             // by this import
};

// The statements of one import, prepared once and run for every line.
//
// The store's triggers would cost more than the rest of a line, so the import runs with
// them off and keeps their rules itself: the members it adds are numbered above the
// high-water mark, a counter that is no whole number or is past the 32-bit range is
// refused as the store refuses it, and an update carries a counter past the range only
// to the limit.
enum class LineWritten { Added, Updated, Suppressed };

class ImportWriter {
public:
    ImportWriter(int magIdx, const QString& todayText, bool allowSuppressed, const ConsentDetail& consent)
        : magIdx_(magIdx), today_(todayText), allowSuppressed_(allowSuppressed), consent_(consent)
    {
        for (const SuppressedAddress& a : SuppressedAddresses(magIdx))
            suppressed_.insert(a.address.toLower());
        lift_.setText(u"delete from Suppression where MagIdx = ? and Address = ?"_qs);
        QStringList columns{u"MagIdx"_qs, u"UserIdx"_qs, u"Sleep"_qs}, marks{u"?"_qs, u"?"_qs, u"0"_qs};
        for (const char16_t* column : kColumns) {
            columns << QString::fromUtf16(column);
            marks << u"?"_qs;
        }
        insert_.setText(u"insert into MagUser (" + columns.join(u", ") + u") values (" + marks.join(u", ") + u')');
        find_.setText(u"select UserIdx from MagUser where MagIdx = ? and UserAdrs = ? limit 1"_qs);
    }

    // One line: its member updated when replacing and the address is there, else added
    // unless its address is suppressed. A refused line throws StoreError and leaves
    // nothing of itself.
    LineWritten write(const LineValues& line, bool replace)
    {
        if (!batch_) {
            batch_.emplace();
            // Checked in each batch's transaction: a magazine another process deleted
            // meanwhile would otherwise get the rest of the file under its old number.
            if (!MagazineExists(magIdx_)) {
                batch_.reset();
                throw MagazineGoneError(magIdx_);
            }
            highWater_ = SelectInteger(u"select value from UserIdxHighWater"_qs);
            batchFirst_ = highWater_;
            if (replace)
                addresses_.refresh(magIdx_);
        }
        const bool hasAddress = line.values[Address].kind != FieldValue::Kind::Absent;
        const quint64 fingerprint = hasAddress ? AddressFingerprints::Of(line.address) : 0;
        std::optional<int> userIdx;
        if (replace && hasAddress && addresses_.mayHave(fingerprint))
            userIdx = findMember(line.address);
        if (userIdx) {
            update(*userIdx, line);
            return LineWritten::Updated;
        }
        if (hasAddress && !suppressed_.isEmpty() && suppressed_.contains(line.address.toString().toLower())) {
            if (!allowSuppressed_)
                return LineWritten::Suppressed;
            lift_.bindInteger(1, magIdx_);
            lift_.bindText(2, line.address);
            lift_.execute();
        }
        add(line);
        if (replace && hasAddress)
            addresses_.add(fingerprint);
        return LineWritten::Added;
    }

    // Ends the batch, if one is open, with the numbers it gave out.
    void commit()
    {
        if (!batch_)
            return;
        recordConsent();
        Query q;
        q.setText(u"update UserIdxHighWater set value = ?"_qs);
        q.bind(1, highWater_);
        q.execute();
        batch_->commit();
        batch_.reset();
    }

private:
    std::optional<int> findMember(QStringView address)
    {
        find_.bindInteger(1, magIdx_);
        find_.bindText(2, address);
        find_.open();
        std::optional<int> userIdx;
        if (!find_.eof())
            userIdx = int(find_.integer(0));
        find_.close();
        return userIdx;
    }

    static qint64 Counter(const FieldValue& value, bool update)
    {
        const std::optional<qint64> n = StoredInteger(value);
        if (!n || (!update && (*n < kInt32Min || *n > kInt32Max)))
            throw StoreError(NumberRangeText(u"MagUser"_qs));
        return std::clamp(*n, kInt32Min, kInt32Max);
    }

    static void Bind(Query& q, int position, const FieldValue& value)
    {
        if (value.kind == FieldValue::Kind::Integer)
            q.bindInteger(position, value.integer);
        else
            q.bindText(position, value.text);
    }

    void add(const LineValues& line)
    {
        if (highWater_ >= kInt32Max)
            throw StoreError(NoMemberNumberText());
        insert_.bindInteger(1, magIdx_);
        insert_.bindInteger(2, highWater_ + 1);
        for (int f = 0; f < kImportFields; ++f) {
            const int position = f + 3;
            const FieldValue& value = line.values[f];
            if (f == Count1 || f == Count2)
                insert_.bindInteger(position, value.kind == FieldValue::Kind::Absent ? 0 : Counter(value, false));
            else if (value.kind != FieldValue::Kind::Absent)
                Bind(insert_, position, value);
            else if (f <= Url)
                insert_.bindNull(position);
            else if (f <= Flag3)
                insert_.bindInteger(position, 0);
            else
                insert_.bindText(position, today_);
        }
        insert_.execute();
        ++highWater_;
    }

    // The batch's lines on the consent record, in two statements for the whole batch: the
    // members it added hold the numbers it gave out, and those it updated are listed. One
    // statement per line would cost the import a third of its time.
    void recordConsent()
    {
        if (highWater_ > batchFirst_)
            RecordConsentEventsWhere(magIdx_, ConsentEvent::Imported, consent_,
                                     u"U.UserIdx > :first and U.UserIdx <= :last"_qs,
                                     {{u":first"_qs, batchFirst_}, {u":last"_qs, highWater_}});
        if (!updated_.isEmpty())
            RecordConsentEventsWhere(magIdx_, ConsentEvent::ImportUpdated, consent_,
                                     u"U.UserIdx in (select value from json_each(:updated))"_qs,
                                     {{u":updated"_qs, MemberSelectionJson(updated_)}});
        updated_.clear();
    }

    void update(int userIdx, const LineValues& line)
    {
        int present = 0;
        for (int f = 0; f < kImportFields; ++f)
            if (line.values[f].kind != FieldValue::Kind::Absent)
                present |= 1 << f;
        std::unique_ptr<Query>& q = updates_[present];
        if (!q) {
            QStringList sets;
            for (int f = 0; f < kImportFields; ++f)
                if (present & 1 << f)
                    sets << QString::fromUtf16(kColumns[f]) + u" = ?";
            q = std::make_unique<Query>();
            q->setText(u"update MagUser set " + sets.join(u", ") + u" where MagIdx = ? and UserIdx = ?");
        }
        int position = 1;
        for (int f = 0; f < kImportFields; ++f) {
            if (!(present & 1 << f))
                continue;
            if (f == Count1 || f == Count2)
                q->bindInteger(position++, Counter(line.values[f], true));
            else
                Bind(*q, position++, line.values[f]);
        }
        q->bindInteger(position++, magIdx_);
        q->bindInteger(position, userIdx);
        q->execute();
        updated_ << userIdx;
    }

    static constexpr qint64 kInt32Min = -2147483648LL;
    static constexpr qint64 kInt32Max = 2147483647LL;

    TriggersOff triggersOff_;  // first in, last out: on again after the batch has ended
    int magIdx_;
    QString today_;
    bool allowSuppressed_;
    QSet<QString> suppressed_;  // lower case
    Query insert_;
    Query find_;
    Query lift_;
    ConsentDetail consent_;  // what every line's event of the consent record carries
    qint64 batchFirst_ = 0;  // the high-water mark when the batch began
    QList<int> updated_;     // the members the batch updated
    std::map<int, std::unique_ptr<Query>> updates_;  // one per set of fields present
    std::optional<Transaction> batch_;
    qint64 highWater_ = 0;
    AddressFingerprints addresses_;
};

}  // namespace

ImportMapping MakeImportMapping(const QList<int>& fieldsInFileOrder)
{
    ImportMapping mapping;
    mapping.fill(-1);
    for (qsizetype i = 0; i < fieldsInFileOrder.size() && i < kImportPositions; ++i)
        mapping[size_t(i)] = fieldsInFileOrder[i];
    return mapping;
}

ImportMapping DefaultImportMapping()
{
    QList<int> all;
    for (int f = 0; f < kImportFields; ++f)
        all << f;
    return MakeImportMapping(all);
}

QStringList ImportFieldNames(const QStringList& fieldNames)
{
    QStringList names{u"メンバー名"_qs, u"メールアドレス"_qs, u"url"_qs};
    for (int i = 0; i < 7; ++i)
        names << fieldNames.value(i);
    names << u"登録日"_qs;
    return names;
}

int ImportFieldOfName(const QString& text, const QStringList& fieldNames)
{
    const QStringList names = ImportFieldNames(fieldNames);
    for (int f = kImportFields - 1; f >= 0; --f)
        if (names[f] == text)
            return f;
    return -1;
}

QList<ImportEntry> ImportEntries(const QStringList& fieldNames)
{
    QList<ImportEntry> entries;
    for (const QString& name : ImportFieldNames(fieldNames))
        entries.append({name, true});
    return entries;
}

QString ImportEntriesProblem(const QList<ImportEntry>& entries)
{
    if (std::none_of(entries.begin(), entries.end(), [](const ImportEntry& e) { return e.checked; }))
        return u"インポートされる項目が１つもありません。"_qs;
    for (const ImportEntry& entry : entries)
        if (entry.text == u"メールアドレス") {
            if (!entry.checked)
                return u"メールアドレスは必ずチェックする必要があります。"_qs;
            break;
        }
    return {};
}

ImportMapping ImportMappingOfEntries(const QList<ImportEntry>& entries, const QStringList& fieldNames)
{
    QList<int> fields;
    for (const ImportEntry& entry : entries)
        if (entry.checked)
            fields << ImportFieldOfName(entry.text, fieldNames);
    return MakeImportMapping(fields);
}

int ImportColumnOfField(const ImportMapping& mapping, int field)
{
    for (int position = 0; position < kImportPositions; ++position)
        if (mapping[size_t(position)] == field)
            return position;
    return -1;
}

int ImportFlagValue(QStringView text)
{
    return text == u"1" ? 1 : 0;
}

QString ImportCounterValue(const QString& text)
{
    QString made;
    return CounterValueView(text, made).toString();
}

QVariant ImportCounterStoreValue(const QString& counterValue)
{
    if (const std::optional<qint64> n = CounterNumber(counterValue))
        return *n;
    return counterValue;
}

std::optional<QString> ImportDateValue(const QString& text, const QDate& today)
{
    QString made;
    const QString todayText = DateText(today);
    if (const std::optional<QStringView> date = ImportDateView(text, todayText, made))
        return date->toString();
    return std::nullopt;
}

namespace {

QString KeptText(int dataLine, const ImportKept& kept)
{
    const QString counts = u" (追加 "_qs + QString::number(kept.added) + u" 人、更新 " + QString::number(kept.updated)
                           + u" 人)";
    if (kept.lastDataLine <= 0)
        return u"取り込まれた行はありません。"_qs;
    if (kept.lastDataLine >= dataLine - 1)
        return u"それより前の行は取り込まれています"_qs + counts + u"。";
    return u"取り込まれているのはデータの "_qs + QString::number(kept.lastDataLine) + u" 行目までです" + counts
           + u"。それより後の行は取り込まれていません。";
}

}  // namespace

ImportStoppedError::ImportStoppedError(int dataLine, int fileLine, qsizetype fileLines, const ImportKept& kept,
                                       const QString& why)
    : StoreError(u"データの " + QString::number(dataLine) + u" 行目（ファイルの " + QString::number(fileLine) + u" 行目、全 "
                 + QString::number(fileLines) + u" 行）でインポートを中止しました。" + KeptText(dataLine, kept) + u"\n" + why),
      dataLine_(dataLine), kept_(kept)
{
}

ImportMagazineGoneError::ImportMagazineGoneError(int magIdx, int dataLine, const ImportOutcome& before)
    : StoreError(u"マガジン (番号 "_qs + QString::number(magIdx) + u") がほかの画面かコマンドで削除されたため、データの "
                 + QString::number(dataLine) + u" 行目でインポートを中止しました。それまでに "
                 + QString::number(before.added) + u" 人のメンバーを追加し、" + QString::number(before.updated)
                 + u" 人のメンバーを更新しましたが、マガジンとともに削除されています。")
{
}

QString SuppressedLineText()
{
    return u"配信停止になったアドレスのため、取り込みませんでした (--allow-suppressed で取り込めます)。"_qs;
}

QString ReplacedBytesText()
{
    return u"文字として読めないバイトを置き換え文字 (U+FFFD) にして取り込みました。"_qs;
}

QString ImportWarning(const ImportOutcome& outcome)
{
    QStringList lines;
    if (outcome.badAddresses > 0)
        lines << u"インポート中に不正なアドレスを発見しました。"_qs;
    if (outcome.rejected > outcome.badAddresses)
        lines << u"インポート中に、取り込めない値 (制御文字、範囲外の数字、長すぎる値、閉じていない引用符など) のある行を "_qs
                     + QString::number(outcome.rejected - outcome.badAddresses) + u" 行発見しました。";
    if (outcome.replaced > 0)
        lines << u"文字として読めないバイトを置き換えて取り込んだ行があります。"_qs;
    if (outcome.suppressed > 0)
        lines << u"配信停止になったアドレスの行を "_qs + QString::number(outcome.suppressed) + u" 行、取り込みませんでした。";
    if (outcome.withoutAddress > 0)
        lines << u"メールアドレスの列まで届かない行を "_qs + QString::number(outcome.withoutAddress)
                     + u" 行、アドレスのないメンバーとして追加しました。";
    if (outcome.unreadDates > 0)
        lines << u"日付として読めない値が "_qs + QString::number(outcome.unreadDates) + u" 件ありました。";
    if (lines.isEmpty())
        return {};
    lines << u"エラーログを確認してください。"_qs;
    return lines.join(u'\n');
}

QString NoAddressLineText()
{
    return u"メールアドレスがありません。アドレスのないメンバーとして追加しました。"_qs;
}

QString ImportLogPath()
{
    return DocumentsFolder() + u"ImportError.log";
}

QStringList SuppressedAddressesToImport(const QString& path, int magIdx, const ImportMapping& mapping,
                                        const ImportOptions& options)
{
    QSet<QString> suppressed;
    for (const SuppressedAddress& a : SuppressedAddresses(magIdx))
        suppressed.insert(a.address.toLower());
    if (suppressed.isEmpty())
        return {};
    LineReader reader(mapping, TodayText(), MagazineFieldNames(magIdx));
    CsvRecords records(path, options.encoding, reader.fieldsUsed());
    // The same test as the import's: a line that updates a member goes in; one that
    // would add a member with a suppressed address does not.
    Query member;
    member.setText(u"select 1 from MagUser where MagIdx = ? and UserAdrs = ? limit 1"_qs);
    QStringList found;
    QSet<QString> seen;
    if (options.headingLine)
        records.skipLine();
    while (records.next()) {
        if (records.empty() || records.unclosed())
            continue;
        const LineValues& line = reader.read(records.fields());
        if (line.rejected || line.values[Address].kind == FieldValue::Kind::Absent)
            continue;
        const QString lower = line.address.toString().toLower();
        if (!suppressed.contains(lower) || seen.contains(lower))
            continue;
        if (options.replaceDuplicates) {
            member.bindInteger(1, magIdx);
            member.bindText(2, line.address);
            member.open();
            const bool updates = !member.eof();
            member.close();
            if (updates)
                continue;
        }
        seen.insert(lower);
        found << line.address.toString();
    }
    return found;
}

QString SuppressedImportQuestion(const QStringList& addresses)
{
    constexpr qsizetype kNamed = 10;
    QString text = u"このファイルには、配信停止になったアドレスが "_qs + QString::number(addresses.size()) + u" 件あります。\n";
    for (qsizetype i = 0; i < addresses.size() && i < kNamed; ++i)
        text += u"  " + ShowControlCharacters(addresses[i]) + u'\n';
    if (addresses.size() > kNamed)
        text += u"  ほか " + QString::number(addresses.size() - kNamed) + u" 件\n";
    return text
        + u"本人の同意を確かめましたか？\nはいを選ぶと配信停止を解除して取り込み、これらのアドレスにまた送るようになります。"
          u"いいえを選ぶと、これらの行は取り込まずにエラーログに書きます。";
}

ImportOutcome ImportMembers(const QString& path, int magIdx, const ImportMapping& mapping,
                            const ImportOptions& options, const ImportProgress& progress, const QString& logPath)
{
    const QString today = TodayText();
    LineReader reader(mapping, today, MagazineFieldNames(magIdx));
    CsvRecords records(path, options.encoding, reader.fieldsUsed());
    if (progress.total)
        progress.total(int(records.lineCount()));

    EnsureFolder(QFileInfo(logPath).absolutePath());
    QFile log(logPath);
    OpenLogFile(log);
    // Every line carries how its members agreed, as the publisher said it for the file.
    ConsentDetail consent;
    consent.method = options.consent.trimmed().isEmpty() ? UnknownConsentMethod() : options.consent.trimmed();
    consent.source = QFileInfo(path).fileName();
    ImportWriter writer(magIdx, today, options.allowSuppressed, consent);
    ImportOutcome outcome;
    int inBatch = 0;
    // The log is UTF-8: it shows the names and addresses of the file as they were.
    const auto writeLog = [&](int dataLine, QStringView address, const QString& reasons) {
        const QByteArray entry =
            QString(u"line " + QString::number(dataLine) + u"  " + address + u"  " + reasons + u"\r\n").toUtf8();
        if (log.write(entry) != entry.size())
            throw FileError(FileFailureText(u"書き込めません"_qs, logPath, log));
    };
    const auto also = [](QString& reasons, const QString& more) {
        if (!reasons.isEmpty())
            reasons += u' ';
        reasons += more;
    };

    // Where the import is and what of it the store holds, for the message of a stop.
    int dataLine = 0;
    int fileLine = 0;
    int lastDataLine = 0;
    ImportKept kept;
    const auto commit = [&](int upTo) {
        writer.commit();
        kept = {upTo, outcome.added, outcome.updated};
    };
    const auto stopped = [&](const QString& why) {
        return ImportStoppedError(std::max(dataLine, 1), std::max(fileLine, 1), records.lineCount(), kept, why);
    };

    try {
        const int headingLines = options.headingLine && records.skipLine() ? 1 : 0;
        while (records.next()) {
            // Lines are counted as the file has them; a record of several counts as its first.
            dataLine = records.firstLine() - headingLines;
            fileLine = records.firstLine();
            if (!records.empty()) {
                const LineValues& line = reader.read(records.fields());
                QString reasons = line.problems;
                bool rejected = line.rejected;
                if (records.unclosed()) {
                    rejected = true;
                    also(reasons, u"引用符 (\") で始まる項目が "_qs + QString::number(kMaxRecordLines)
                                      + u" 行以内に閉じていないため、この行を取り込みません。");
                }
                if (records.replacedBytes()) {
                    ++outcome.replaced;
                    also(reasons, ReplacedBytesText());
                }
                if (rejected) {
                    ++outcome.rejected;
                    outcome.badAddresses += line.badAddress;
                    writeLog(dataLine, line.address, reasons);
                } else {
                    LineWritten written;
                    try {
                        written = writer.write(line, options.replaceDuplicates);
                    } catch (const MagazineGoneError&) {
                        throw ImportMagazineGoneError(magIdx, dataLine, outcome);
                    } catch (const StoreError& e) {
                        // The refused line left nothing of itself; the lines before it stay
                        // when the store can still keep them.
                        try {
                            commit(dataLine - 1);
                        } catch (const StoreError&) {
                        }
                        throw stopped(e.text());
                    }
                    switch (written) {
                    case LineWritten::Added: ++outcome.added; break;
                    case LineWritten::Updated: ++outcome.updated; break;
                    case LineWritten::Suppressed:
                        ++outcome.suppressed;
                        also(reasons, SuppressedLineText());
                        break;
                    }
                    if (line.noAddress) {
                        ++outcome.withoutAddress;
                        also(reasons, NoAddressLineText());
                    }
                    if (!line.unreadDates.isEmpty() && written != LineWritten::Suppressed) {
                        outcome.unreadDates += int(line.unreadDates.size());
                        also(reasons, line.unreadDates.join(u"、") + u"は日付として読めないため、"
                                          + (written == LineWritten::Updated ? u"変更していません。"_qs
                                                                             : u"今日の日付 (" + today + u") にしました。"));
                    }
                    if (!reasons.isEmpty())
                        writeLog(dataLine, line.address, reasons);
                    if (++inBatch == kImportLinesPerCommit) {
                        commit(records.lastLine() - headingLines);
                        inBatch = 0;
                    }
                }
            }
            lastDataLine = records.lastLine() - headingLines;
            if (progress.done)
                progress.done(lastDataLine);
        }
        commit(lastDataLine);
        if (!log.flush())
            throw FileError(FileFailureText(u"書き込めません"_qs, logPath, log));
    } catch (const ImportStoppedError&) {
        throw;
    } catch (const ImportMagazineGoneError&) {
        try {
            writer.commit();
        } catch (const StoreError&) {
        }
        throw;
    } catch (const StoreError& e) {
        // A batch's commit (a full disk): what the commit before kept stays.
        throw stopped(e.text());
    } catch (const FileError& e) {
        // The log: the lines already written stay when the store can keep them.
        try {
            commit(lastDataLine);
        } catch (const StoreError&) {
        }
        throw stopped(e.text());
    } catch (...) {
        writer.commit();
        throw;
    }
    return outcome;
}

}  // namespace yorukana
