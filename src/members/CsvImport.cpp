#include "members/CsvImport.h"

#include "members/AddressText.h"
#include "members/Csv.h"
#include "members/MemberStore.h"
#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "store/Store.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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

// Lines are written in batches: each line is still its own statement, and a line the
// store refuses undoes only itself, so the lines before it are committed and stay. One
// commit per line would make a large import write every touched page once per line.
constexpr int kLinesPerCommit = 2000;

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

// Somewhere in the text: four digits "/" one or two digits "/" a digit, that is a date
// "y/m/d" (the last part may run on).
bool HasSlashDate(QStringView text)
{
    for (qsizetype slash = text.indexOf(u'/', 4); slash >= 0; slash = text.indexOf(u'/', slash + 1)) {
        if (!std::all_of(text.begin() + slash - 4, text.begin() + slash, IsAsciiDigit))
            continue;
        const qsizetype month = DigitsFrom(text, slash + 1);
        const qsizetype second = slash + 1 + month;
        if (month >= 1 && month <= 2 && second + 1 < text.size() && text[second] == u'/'
            && IsAsciiDigit(text[second + 1]))
            return true;
    }
    return false;
}

// The whole text as "yyyy/m/d" (one or two digits for month and day), or nullopt.
std::optional<QDate> WholeSlashDate(QStringView text)
{
    if (DigitsFrom(text, 0) != 4 || text.size() < 8 || text[4] != u'/')
        return std::nullopt;
    const qsizetype month = DigitsFrom(text, 5);
    if (month < 1 || month > 2 || 5 + month >= text.size() || text[5 + month] != u'/')
        return std::nullopt;
    const qsizetype dayAt = 6 + month;
    const qsizetype day = DigitsFrom(text, dayAt);
    if (day < 1 || day > 2 || dayAt + day != text.size())
        return std::nullopt;
    return QDate(text.first(4).toInt(), text.sliced(5, month).toInt(), text.sliced(dayAt, day).toInt());
}

bool IsEightDigits(QStringView text)
{
    if (text.size() != 8)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The values of one data line, field by field; nullopt for a field the line lacks.
struct LineValues {
    std::array<std::optional<QVariant>, kImportFields> values;
    QString address;  // the address field as read, for the log
    bool rejected = false;
};

LineValues ReadLine(const QStringList& fields, const ImportMapping& mapping, const QDate& today)
{
    LineValues line;
    for (int f = 0; f < kImportFields; ++f) {
        const int column = ImportColumnOfField(mapping, f);
        if (column < 0 || column >= fields.size())
            continue;
        const QString& text = fields[column];
        switch (f) {
        case Address:
            line.address = text;
            if (!IsImportableAddress(text))
                line.rejected = true;
            line.values[f] = text;
            break;
        case Name:
        case Url:
            // The name reaches mail headers and the home page the browser: a control
            // character in either refuses the line like a bad address.
            if (!(f == Name ? ValidateMemberName(text) : ValidateMemberUrl(text)).isEmpty())
                line.rejected = true;
            line.values[f] = text;
            break;
        case Flag1:
        case Flag2:
        case Flag3:
            line.values[f] = ImportFlagValue(text);
            break;
        case Count1:
        case Count2:
            line.values[f] = ImportCounterStoreValue(ImportCounterValue(text));
            break;
        default:
            line.values[f] = ImportDateValue(text, today);
        }
    }
    return line;
}

// A counter value as the store's number column takes it: SQLite turns text that is a
// number literal into that number, and the column keeps only whole numbers.
std::optional<qint64> StoredInteger(const QVariant& value)
{
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toLongLong();
    static const QRegularExpression literal(u"\\A\\s*[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?\\s*\\z"_qs);
    const QString text = value.toString();
    if (!literal.match(text).hasMatch())
        return std::nullopt;
    const double number = text.trimmed().toDouble();
    if (number != std::trunc(number) || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    return qint64(number);
}

// The statements of one import, prepared once and run for every line.
//
// The store's triggers would cost more than the rest of a line, so the import runs with
// them off and keeps their rules itself: the members it adds are numbered above the
// high-water mark, a counter that is no whole number or is past the 32-bit range is
// refused as the store refuses it, and an update carries a counter past the range only
// to the limit.
class ImportWriter {
public:
    ImportWriter(int magIdx, const QDate& today) : magIdx_(magIdx), today_(DateText(today))
    {
        QStringList columns{u"MagIdx"_qs, u"UserIdx"_qs, u"Sleep"_qs}, marks{u"?"_qs, u"?"_qs, u"0"_qs};
        for (const char16_t* column : kColumns) {
            columns << QString::fromUtf16(column);
            marks << u"?"_qs;
        }
        insert_.setText(u"insert into MagUser (" + columns.join(u", ") + u") values (" + marks.join(u", ") + u')');
        find_.setText(u"select UserIdx from MagUser where MagIdx = ? and UserAdrs = ? limit 1"_qs);
    }

    // One line: its member updated when replacing and the address is there, else added.
    // A refused line throws StoreError and leaves nothing of itself.
    bool write(const LineValues& line, bool replace)
    {
        if (!batch_) {
            batch_.emplace();
            highWater_ = SelectInteger(u"select value from UserIdxHighWater"_qs);
        }
        std::optional<int> userIdx;
        if (replace && line.values[Address])
            userIdx = findMember(line.address);
        if (userIdx) {
            update(*userIdx, line);
            return false;
        }
        add(line);
        return true;
    }

    // Ends the batch, if one is open, with the numbers it gave out.
    void commit()
    {
        if (!batch_)
            return;
        Query q;
        q.setText(u"update UserIdxHighWater set value = ?"_qs);
        q.bind(1, highWater_);
        q.execute();
        batch_->commit();
        batch_.reset();
    }

private:
    std::optional<int> findMember(const QString& address)
    {
        find_.bind(1, magIdx_);
        find_.bind(2, address);
        find_.open();
        std::optional<int> userIdx;
        if (!find_.eof())
            userIdx = int(find_.integer(0));
        find_.close();
        return userIdx;
    }

    static QVariant Counter(const QVariant& value, bool update)
    {
        const std::optional<qint64> n = StoredInteger(value);
        if (!n || (!update && (*n < kInt32Min || *n > kInt32Max)))
            throw StoreError(NumberRangeText(u"MagUser"_qs));
        return std::clamp(*n, kInt32Min, kInt32Max);
    }

    void add(const LineValues& line)
    {
        if (highWater_ >= kInt32Max)
            throw StoreError(NoMemberNumberText());
        insert_.bind(1, magIdx_);
        insert_.bind(2, highWater_ + 1);
        for (int f = 0; f < kImportFields; ++f) {
            const int position = f + 3;
            if (f == Count1 || f == Count2)
                insert_.bind(position, line.values[f] ? Counter(*line.values[f], false) : QVariant(0));
            else if (line.values[f])
                insert_.bind(position, *line.values[f]);
            else if (f <= Url)
                insert_.bind(position, QVariant());
            else if (f <= Flag3)
                insert_.bind(position, 0);
            else
                insert_.bind(position, today_);
        }
        insert_.execute();
        ++highWater_;
    }

    void update(int userIdx, const LineValues& line)
    {
        int present = 0;
        for (int f = 0; f < kImportFields; ++f)
            if (line.values[f])
                present |= 1 << f;
        std::unique_ptr<Query>& q = updates_[present];
        if (!q) {
            QStringList sets;
            for (int f = 0; f < kImportFields; ++f)
                if (line.values[f])
                    sets << QString::fromUtf16(kColumns[f]) + u" = ?";
            q = std::make_unique<Query>();
            q->setText(u"update MagUser set " + sets.join(u", ") + u" where MagIdx = ? and UserIdx = ?");
        }
        int position = 1;
        for (int f = 0; f < kImportFields; ++f)
            if (line.values[f])
                q->bind(position++, f == Count1 || f == Count2 ? Counter(*line.values[f], true) : *line.values[f]);
        q->bind(position++, magIdx_);
        q->bind(position, userIdx);
        q->execute();
    }

    static constexpr qint64 kInt32Min = -2147483648LL;
    static constexpr qint64 kInt32Max = 2147483647LL;

    TriggersOff triggersOff_;  // first in, last out: on again after the batch has ended
    int magIdx_;
    QString today_;
    Query insert_;
    Query find_;
    std::map<int, std::unique_ptr<Query>> updates_;  // one per set of fields present
    std::optional<Transaction> batch_;
    qint64 highWater_ = 0;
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

int ImportFlagValue(const QString& text)
{
    return text == u"1" ? 1 : 0;
}

QString ImportCounterValue(const QString& text)
{
    if (!HasAsciiDigit(text))
        return u"0"_qs;
    QString value = text;
    value.remove(u',');
    return value;
}

QVariant ImportCounterStoreValue(const QString& counterValue)
{
    // [+-]digits, or [+-]digits "." digits with digits on at least one side.
    const QStringView t = QStringView(counterValue).trimmed();
    const qsizetype begin = !t.isEmpty() && (t[0] == u'+' || t[0] == u'-') ? 1 : 0;
    qsizetype i = begin;
    while (i < t.size() && IsAsciiDigit(t[i]))
        ++i;
    const qsizetype whole = i - begin;
    if (whole > 0 && i == t.size()) {
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        if (ok)
            return n;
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
    return counterValue;
}

QString ImportDateValue(const QString& text, const QDate& today)
{
    if (!HasSlashDate(text)) {
        if (IsEightDigits(text) && DateFromText(text).isValid())
            return text;
        return DateText(today);
    }
    if (const std::optional<QDate> date = WholeSlashDate(text); date && date->isValid())
        return DateText(*date);
    QString digits = text;
    digits.remove(u'/');
    return digits;
}

ImportStoppedError::ImportStoppedError(int dataLine, int fileLine, const QString& storeText)
    : StoreError(u"データの " + QString::number(dataLine) + u" 行目（ファイルの " + QString::number(fileLine)
                 + u" 行目）でインポートを中止しました。それより前の行は取り込まれています。\n" + storeText),
      dataLine_(dataLine)
{
}

QString ImportLogPath()
{
    return DocumentsFolder() + u"ImportError.log";
}

ImportOutcome ImportMembers(const QString& path, int magIdx, const ImportMapping& mapping,
                            const ImportOptions& options, const ImportProgress& progress, const QString& logPath)
{
    const QString input = ReadInputText(path);
    const QList<QStringView> lines = SplitLineViews(input);
    if (progress.total)
        progress.total(int(lines.size()));
    const qsizetype first = options.headingLine ? 1 : 0;

    EnsureFolder(QFileInfo(logPath).absolutePath());
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileError(log.errorString());
    const QDate today = QDate::currentDate();
    ImportWriter writer(magIdx, today);
    ImportOutcome outcome;
    int inBatch = 0;

    try {
        for (qsizetype i = first; i < lines.size(); ++i) {
            const int dataLine = int(i - first + 1);
            const QStringView text = lines[i];
            if (!text.isEmpty()) {
                const LineValues line = ReadLine(SplitCsvLine(text), mapping, today);
                if (line.rejected) {
                    ++outcome.rejected;
                    const QString logLine = u"line " + QString::number(dataLine) + u"  " + line.address + u"\r\n";
                    const QByteArray entry = ToCp932(logLine);
                    if (log.write(entry) != entry.size())
                        throw FileError(log.errorString());
                } else {
                    try {
                        if (writer.write(line, options.replaceDuplicates))
                            ++outcome.added;
                        else
                            ++outcome.updated;
                    } catch (const StoreError& e) {
                        // The refused line left nothing of itself.
                        writer.commit();
                        throw ImportStoppedError(dataLine, int(i + 1), e.text());
                    }
                    if (++inBatch == kLinesPerCommit) {
                        writer.commit();
                        inBatch = 0;
                    }
                }
            }
            if (progress.done)
                progress.done(dataLine);
        }
    } catch (...) {
        // Whatever ends the import early, the lines already written stay.
        writer.commit();
        throw;
    }
    writer.commit();
    if (!log.flush())
        throw FileError(log.errorString());
    return outcome;
}

}  // namespace yorukana
