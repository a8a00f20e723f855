/*
 * Keeps the rows of one magazine in memory and answers a view's questions about them, deriving
 * each cell text from the row when asked. The column list gives a column index its meaning, for
 * display and for sorting alike. Row numbers are mere positions that shift with a sort or removal,
 * while UserIdx stays with its member and so links the list to the store. The free functions at
 * the end use it that way: they turn rows into UserIdx values, change or read the store, and where
 * they update the model, do so afterwards.
 */
#include "mainwindow/MemberList.h"

#include "mainwindow/ListSort.h"
#include "store/Store.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace yorukana {
// The order counts: MemberColumnCaption picks a name by the column's distance from Flag1.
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
    // Only the seven field columns get here. They must follow one another in the enum from Flag1,
    // in the order of the names: Flag1 gives 0, and the last of the seven gives 6.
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

// ---- MemberListModel ----

MemberListModel::MemberListModel(QObject* parent) : QAbstractTableModel(parent) {}

int MemberListModel::rowCount(const QModelIndex& parent) const
{
    // Cells of a table have no children, so a valid parent has no rows; columnCount keeps to the
    // same rule.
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
        // The icon belongs to the leftmost column, whatever kind of column stands there.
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
    // Without rows or columns index(0, 0) would be invalid, and there is no cell to repaint.
    if (!rows_.empty() && !columns_.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

void MemberListModel::setColumns(const QList<MemberColumn>& columns, const QStringList& captions)
{
    beginResetModel();
    columns_ = columns;
    captions_ = captions;
    // Missing captions are filled with empty text; otherwise headerData would fall through to the
    // base class, which shows the section number instead.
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

void MemberListModel::removeRowsAt(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Once sorted, numbers outside the list can only stand at the two ends, so trimming the ends
    // removes them all.
    while (!rows.isEmpty() && rows.last() >= int(rows_.size()))
        rows.removeLast();
    while (!rows.isEmpty() && rows.first() < 0)
        rows.removeFirst();
    if (rows.isEmpty())
        return;

    // The selected rows as runs of neighbours, from the bottom.
    QList<std::pair<int, int>> runs;
    // Rows 2, 3, 4, 7 become the runs (2, 4) and (7, 7); both ends of a run are included.
    for (int row : rows) {
        if (!runs.isEmpty() && runs.last().second == row - 1)
            runs.last().second = row;
        else
            runs.append({row, row});
    }

    // A view and its selection do work in proportion to all rows for each removal they
    // hear of, so a scattered selection of thousands would cost thousands of passes over
    // the list. A few runs go out as removals (the view keeps its place); more become one
    // reset after one pass over the rows.
    if (runs.size() <= kMaxRemovalRuns) {
        // Going from the last run to the first keeps the row numbers of the runs still to come
        // valid, as an erase shifts only what lies below it.
        for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
            beginRemoveRows({}, run->first, run->second);
            rows_.erase(rows_.begin() + run->first, rows_.begin() + run->second + 1);
            endRemoveRows();
        }
        return;
    }
    beginResetModel();
    size_t kept = 0;
    qsizetype next = 0;
    // One pass moves the surviving rows up over the gaps. Since the row numbers are sorted and
    // distinct, comparing with rows[next] alone tells whether row i goes: with 1 and 3 removed
    // from five rows, rows 0, 2, 4 end up at 0, 1, 2.
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (next < rows.size() && rows[next] == int(i)) {
            ++next;
            continue;
        }
        // Until the first gap a row is already in its place and must not be moved onto itself.
        if (kept != i)
            rows_[kept] = std::move(rows_[i]);
        ++kept;
    }
    rows_.erase(rows_.begin() + qsizetype(kept), rows_.end());
    endResetModel();
}

void MemberListModel::refreshMembers(const QList<int>& userIdxs, std::vector<MemberRow> fresh)
{
    if (userIdxs.isEmpty() || rows_.empty())
        return;
    QHash<int, qsizetype> freshAt;
    freshAt.reserve(qsizetype(fresh.size()));
    for (size_t i = 0; i < fresh.size(); ++i)
        freshAt.insert(fresh[i].userIdx, qsizetype(i));
    QSet<int> wanted(userIdxs.cbegin(), userIdxs.cend());

    int first = -1, last = -1;
    // Rows to remove are only noted here, because removing them inside the loop would shift the
    // positions still to be visited.
    QList<int> gone;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int userIdx = rows_[i].userIdx;
        if (!wanted.contains(userIdx))
            continue;
        const auto found = freshAt.constFind(userIdx);
        if (found == freshAt.constEnd()) {
            gone << int(i);
            continue;
        }
        rows_[i] = std::move(fresh[size_t(*found)]);
        if (first < 0)
            first = int(i);
        last = int(i);
    }
    // One signal spans the first to the last refreshed row, including untouched rows between them.
    // It goes out before the removal, while these row numbers still hold.
    if (first >= 0 && !columns_.isEmpty())
        Q_EMIT dataChanged(index(first, 0), index(last, int(columns_.size()) - 1));
    removeRowsAt(gone);
}

QList<int> MemberListModel::userIdxs(const QList<int>& rows) const
{
    // Numbers outside the list are skipped, so the result can be shorter than rows.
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

void MemberListModel::sortByColumn(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columns_.size() || rows_.size() < 2)
        return;
    const MemberColumn kind = columns_[column];

    // One key per row, made once; then a stable sort of positions by key.
    const size_t n = rows_.size();
    // Building the key inside the comparison would format the same cell text again and again
    // during the sort.
    std::vector<QByteArray> keys(n);
    for (size_t i = 0; i < n; ++i)
        keys[i] = ListSortKey(MemberCellText(kind, rows_[i]));
    std::vector<int> order_(n);
    std::iota(order_.begin(), order_.end(), 0);
    // Descending swaps the operands instead of reversing the ascending result, which would also
    // reverse rows with equal texts.
    if (order == Qt::AscendingOrder)
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return CompareListKeys(keys[size_t(a)], keys[size_t(b)]) < 0; });
    else
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return CompareListKeys(keys[size_t(b)], keys[size_t(a)]) < 0; });

    // Must come before rows_ changes, so that views can prepare while the old row numbers still
    // hold.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The inverse of order_, which lists old rows by new position. With order_ 2, 0, 1 the old row
    // 2 moves to 0, row 0 to 1 and row 1 to 2.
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
    // Without this the persistent indexes would keep their old row numbers and point at other
    // members.
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- The list and the store together ----

void RereadMembers(MemberListModel& model, int magIdx, const QList<int>& userIdxs)
{
    // The same UserIdx values go to both calls, which lets the model take a member without a fresh
    // row as deleted.
    model.refreshMembers(userIdxs, ReadMembers(magIdx, userIdxs));
}

void AppendMember(MemberListModel& model, int magIdx, int userIdx)
{
    // If no row is read back, the list stays as it is.
    if (std::optional<MemberRow> row = ReadMember(magIdx, userIdx))
        model.appendRow(std::move(*row));
}

int DeleteMemberRows(MemberListModel& model, int magIdx, const QList<int>& rows)
{
    // The UserIdx values have to be collected before the rows leave the model. With the store
    // going first, an exception from DeleteMembers leaves the list untouched.
    const int deleted = DeleteMembers(magIdx, model.userIdxs(rows));
    model.removeRowsAt(rows);
    return deleted;
}

QList<int> TogglePausedMembers(const MemberListModel& model, int magIdx, const QList<int>& rows)
{
    // The members are split by the state the list shows before anything is written. The range
    // check is needed because member() does none itself.
    QList<int> toPause, toResume;
    for (int row : rows)
        if (row >= 0 && row < model.rowCount())
            (model.member(row).values.paused ? toResume : toPause) << model.userIdx(row);
    // Both updates run before the one commit, so pausing and resuming take effect together.
    Transaction t;
    SetPausedForMembers(magIdx, true, toPause);
    SetPausedForMembers(magIdx, false, toResume);
    t.commit();
    // The model still shows the old state here; the caller passes this result to RereadMembers.
    return toPause + toResume;
}

}  // namespace yorukana
