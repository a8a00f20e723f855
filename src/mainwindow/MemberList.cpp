#include "mainwindow/MemberList.h"

#include "mainwindow/ListSort.h"
#include "store/Store.h"

#include <QHash>

#include <algorithm>
#include <sys/mman.h>
#include <numeric>

namespace yorukana {
namespace {

// Dates repeat across members (a day's additions share AddDate, a bulk command gives many
// the same date), so equal date texts share one string instead of each holding a copy:
// for a large magazine that is most of the memory the rows would otherwise take.
class DateTexts {
public:
    // column tells the three date columns apart: each keeps its last text, since neighbouring
    // members mostly share their dates (AddDate runs with the member numbers).
    QString share(int column, QString text)
    {
        if (text.isEmpty())
            return text;
        QString& last = last_[column];
        if (text == last)
            return last;
        auto found = known_.constFind(text);
        if (found != known_.constEnd())
            last = *found;
        else if (known_.size() < kMaxKnown)
            last = *known_.insert(text, text);
        else
            last = text;
        return last;
    }

private:
    static constexpr qsizetype kMaxKnown = 20000;
    QHash<QString, QString> known_;
    QString last_[3];
};

// The rows of a large magazine take tens of megabytes that are written once, front to back.
// Backed by large pages they cost a few hundred page faults instead of thousands, which is
// most of the time a first fill takes. Only a hint: without it nothing changes but speed.
void AskForLargePages(void* data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr kLarge = 2 * 1024 * 1024;
    const quintptr begin = (quintptr(data) + kLarge - 1) & ~(kLarge - 1);
    const quintptr end = (quintptr(data) + bytes) & ~(kLarge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

}  // namespace

std::vector<MemberRow> ReadMembers(int magIdx)
{
    Query count;
    count.add(u"select count(*) from MagUser where MagIdx = :mag"_qs);
    count.bind(u":mag"_qs, magIdx);
    count.open();
    std::vector<MemberRow> rows;
    rows.reserve(size_t(count.integer(0)));
    count.close();
    AskForLargePages(rows.data(), rows.capacity() * sizeof(MemberRow));

    // Columns by position, in the order of the select list: no lookup by name per row.
    Query q;
    q.add(u"select UserIdx, UserName, UserAdrs, url, Sleep, Flg1, Flg2, Flg3,"_qs);
    q.add(u"  Count1, Count2, UserDate1, UserDate2, AddDate"_qs);
    q.add(u"from MagUser where MagIdx = :mag"_qs);
    q.bind(u":mag"_qs, magIdx);
    DateTexts dates;
    for (q.open(); !q.eof(); q.next()) {
        MemberRow& row = rows.emplace_back();
        row.userIdx = int(q.integer(0));
        MemberValues& v = row.values;
        v.name = q.text(1);
        v.address = q.text(2);
        v.url = q.text(3);
        v.paused = q.integer(4) == 1;
        v.flags = {q.integer(5) != 0, q.integer(6) != 0, q.integer(7) != 0};
        v.counters = {q.integer(8), q.integer(9)};
        v.dates = {dates.share(0, q.text(10)), dates.share(1, q.text(11))};
        row.addDate = dates.share(2, q.text(12));
    }
    return rows;
}

QStringList FixedFieldNames()
{
    return {u"フラグ１"_qs, u"フラグ２"_qs, u"フラグ３"_qs, u"カウンタ１"_qs, u"カウンタ２"_qs, u"日付１"_qs, u"日付２"_qs};
}

QList<MemberColumn> MemberColumnsForMagazine(int magIdx)
{
    const std::optional<QString> order = Preferences().text(MemberOrderName(magIdx));
    return order ? MemberColumnsFromOrder(*order) : QList<MemberColumn>();
}

QString MemberColumnCaption(MemberColumn kind, const QStringList& fieldNames)
{
    switch (kind) {
    case MemberColumn::Name: return u"メンバー名"_qs;
    case MemberColumn::Address: return u"メールアドレス"_qs;
    case MemberColumn::Url: return u"url"_qs;
    case MemberColumn::AddDate: return u"登録日"_qs;
    default: break;
    }
    const int field = int(kind) - int(MemberColumn::Flag1);
    return fieldNames.size() >= 7 ? fieldNames[field] : FixedFieldNames()[field];
}

QStringList MemberColumnCaptions(const QList<MemberColumn>& columns, const QStringList& fieldNames)
{
    QStringList captions;
    captions.reserve(columns.size());
    for (MemberColumn kind : columns)
        captions << MemberColumnCaption(kind, fieldNames);
    return captions;
}

QString MemberColumnWidthName(int k)
{
    return u"List2Width" + QString::number(k);
}

QString MemberCellText(MemberColumn kind, const MemberRow& row)
{
    const MemberValues& v = row.values;
    switch (kind) {
    case MemberColumn::Name: return v.name;
    case MemberColumn::Address: return v.address;
    case MemberColumn::Url: return v.url;
    case MemberColumn::Flag1:
    case MemberColumn::Flag2:
    case MemberColumn::Flag3:
        return v.flags[size_t(int(kind) - int(MemberColumn::Flag1))] ? u"ON"_qs : u"OFF"_qs;
    case MemberColumn::Count1: return FormatCounter(v.counters[0]);
    case MemberColumn::Count2: return FormatCounter(v.counters[1]);
    case MemberColumn::Date1: return FormatMemberDate(v.dates[0]);
    case MemberColumn::Date2: return FormatMemberDate(v.dates[1]);
    case MemberColumn::AddDate: return FormatMemberDate(row.addDate);
    }
    return {};
}

QString FormatCounter(qint64 value)
{
    // Digits from the right, a comma before every group of three but the first.
    quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    char16_t buffer[32];
    int pos = 32, digits = 0;
    do {
        if (digits && digits % 3 == 0)
            buffer[--pos] = u',';
        buffer[--pos] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude);
    if (value < 0)
        buffer[--pos] = u'-';
    return QString(reinterpret_cast<const QChar*>(buffer + pos), 32 - pos);
}

QString FormatMemberDate(QStringView stored)
{
    if (stored.isEmpty())
        return {};
    // By position, as the text is stored: whatever is there, shorter text gives shorter parts.
    return stored.left(4) + u'/' + stored.mid(4, 2) + u'/' + stored.mid(6, 2);
}

qint64 ParseCounterCell(QStringView text)
{
    QString digits;
    digits.reserve(text.size());
    for (QChar c : text)
        if (c != u',')
            digits += c;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? value : 0;
}

// ---- MemberListModel ----

MemberListModel::MemberListModel(QObject* parent) : QAbstractTableModel(parent) {}

int MemberListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int MemberListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant MemberListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const MemberRow& row = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() < columns_.size())
            return MemberCellText(columns_[index.column()], row);
        return {};
    case Qt::DecorationRole:
        return index.column() == 0 && row.values.paused ? pausedDecoration_ : QVariant();
    case UserIdxRole: return row.userIdx;
    case PausedRole: return row.values.paused;
    default: return {};
    }
}

QVariant MemberListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions_.size())
        return captions_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void MemberListModel::setPausedDecoration(const QVariant& decoration)
{
    pausedDecoration_ = decoration;
    if (!rows_.empty() && !columns_.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

void MemberListModel::setColumns(const QList<MemberColumn>& columns, const QStringList& captions)
{
    beginResetModel();
    columns_ = columns;
    captions_ = captions;
    while (captions_.size() < columns_.size())
        captions_ << QString();
    endResetModel();
}

int MemberListModel::columnOf(MemberColumn kind) const
{
    return int(columns_.indexOf(kind));
}

void MemberListModel::setRows(std::vector<MemberRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void MemberListModel::clearRows()
{
    setRows({});
}

void MemberListModel::appendRow(MemberRow row)
{
    const int at = int(rows_.size());
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
}

void MemberListModel::updateRow(int row, MemberRow value)
{
    if (row < 0 || row >= int(rows_.size()))
        return;
    rows_[size_t(row)] = std::move(value);
    emitRowChanged(row);
}

void MemberListModel::removeRowAt(int row)
{
    if (row < 0 || row >= int(rows_.size()))
        return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

QList<int> MemberListModel::userIdxs(const QList<int>& rows) const
{
    QList<int> numbers;
    numbers.reserve(rows.size());
    for (int row : rows)
        if (row >= 0 && row < int(rows_.size()))
            numbers << rows_[size_t(row)].userIdx;
    return numbers;
}

int MemberListModel::rowOfUserIdx(int userIdx) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].userIdx == userIdx)
            return int(i);
    return -1;
}

void MemberListModel::setPaused(int row, bool paused)
{
    if (row < 0 || row >= int(rows_.size()))
        return;
    rows_[size_t(row)].values.paused = paused;
    emitRowChanged(row);
}

void MemberListModel::setFlag(const QList<int>& rows, int flag, bool on)
{
    if (flag < 1 || flag > 3)
        return;
    for (int row : rows)
        if (row >= 0 && row < int(rows_.size()))
            rows_[size_t(row)].values.flags[size_t(flag - 1)] = on;
    emitRowsChanged(rows);
}

void MemberListModel::changeCounter(const QList<int>& rows, int counter, CounterMode mode, qint64 value)
{
    if (counter < 1 || counter > 2)
        return;
    for (int row : rows) {
        if (row < 0 || row >= int(rows_.size()))
            continue;
        qint64& stored = rows_[size_t(row)].values.counters[size_t(counter - 1)];
        switch (mode) {
        case CounterMode::Set: stored = value; break;
        case CounterMode::Add: stored += value; break;
        case CounterMode::Subtract: stored -= value; break;
        }
    }
    emitRowsChanged(rows);
}

void MemberListModel::setDate(const QList<int>& rows, int date, const QString& dateText)
{
    if (date < 1 || date > 2)
        return;
    for (int row : rows)
        if (row >= 0 && row < int(rows_.size()))
            rows_[size_t(row)].values.dates[size_t(date - 1)] = dateText;
    emitRowsChanged(rows);
}

void MemberListModel::sortByColumn(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columns_.size() || rows_.size() < 2)
        return;
    const MemberColumn kind = columns_[column];

    // One key per row, made once; then a stable sort of positions by key.
    const size_t n = rows_.size();
    std::vector<QByteArray> keys(n);
    for (size_t i = 0; i < n; ++i)
        keys[i] = ListSortKey(MemberCellText(kind, rows_[i]));
    std::vector<int> order_(n);
    std::iota(order_.begin(), order_.end(), 0);
    if (order == Qt::AscendingOrder)
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return CompareListKeys(keys[size_t(a)], keys[size_t(b)]) < 0; });
    else
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return CompareListKeys(keys[size_t(b)], keys[size_t(a)]) < 0; });

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(n);
    std::vector<MemberRow> sorted;
    sorted.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        newRowOf[size_t(order_[i])] = int(i);
        sorted.push_back(std::move(rows_[size_t(order_[i])]));
    }
    rows_ = std::move(sorted);

    // Selections and the current row follow their members.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after << (index.isValid() ? createIndex(newRowOf[size_t(index.row())], index.column()) : QModelIndex());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void MemberListModel::emitRowChanged(int row)
{
    if (columns_.isEmpty())
        return;
    Q_EMIT dataChanged(index(row, 0), index(row, int(columns_.size()) - 1));
}

void MemberListModel::emitRowsChanged(const QList<int>& rows)
{
    if (rows.isEmpty() || rows_.empty() || columns_.isEmpty())
        return;
    int first = int(rows_.size()), last = -1;
    for (int row : rows)
        if (row >= 0 && row < int(rows_.size())) {
            first = std::min(first, row);
            last = std::max(last, row);
        }
    if (last < 0)
        return;
    Q_EMIT dataChanged(index(first, 0), index(last, int(columns_.size()) - 1));
}

}  // namespace yorukana
