#pragma once
// The member list: the rows of one magazine read once into one model, the columns chosen
// by the magazine's MemberOrder preference, cell texts computed when a view asks.

#include "members/MemberStore.h"
#include "platform/DisplayText.h"
#include "store/Preferences.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace yorukana {

// The field names used for captions while no magazine is current.
QStringList FixedFieldNames();

// The columns the magazine's MemberOrder preference shows; none when it is absent.
QList<MemberColumn> MemberColumnsForMagazine(int magIdx);

// A column's caption. fieldNames are the current magazine's seven names; with fewer than
// seven (no magazine current) the fixed names are used.
QString MemberColumnCaption(MemberColumn kind, const QStringList& fieldNames);
QStringList MemberColumnCaptions(const QList<MemberColumn>& columns, const QStringList& fieldNames);

// The preference holding the width of the member list's column k, counted from 1.
QString MemberColumnWidthName(int k);

// A cell's text: names, address and url as stored, flags "ON"/"OFF", counters as
// FormatCounter, dates as FormatMemberDate.
QString MemberCellText(MemberColumn kind, const MemberRow& row);

// One model over the rows of a magazine. Rows are kept as read; cells are computed on
// demand, sort keys once per sort.
class MemberListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        UserIdxRole = Qt::UserRole,  // int: the member's UserIdx
        PausedRole,                  // bool: Sleep is 1
    };

    explicit MemberListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The picture rows of paused members show (DecorationRole of column 0); the window
    // passes its icon so this model stays free of GUI types.
    void setPausedDecoration(const QVariant& decoration);

    // Columns, left to right, with their captions (one per column).
    void setColumns(const QList<MemberColumn>& columns, const QStringList& captions);
    const QList<MemberColumn>& columns() const { return columns_; }
    int columnOf(MemberColumn kind) const;  // first column of that kind, -1 when hidden

    // All rows at once (FillMemberList), and a row added after the member dialog.
    void setRows(std::vector<MemberRow> rows);
    void clearRows();
    void appendRow(MemberRow row);

    // Removes these rows (any order, repeats ignored) in time linear in the list.
    void removeRowsAt(QList<int> rows);

    // The rows of these members become the fresh rows read for them (by UserIdx); a row
    // whose member has no fresh row is gone from the store and leaves the list.
    void refreshMembers(const QList<int>& userIdxs, std::vector<MemberRow> fresh);

    const MemberRow& member(int row) const { return rows_[size_t(row)]; }
    int userIdx(int row) const { return rows_[size_t(row)].userIdx; }
    QList<int> userIdxs(const QList<int>& rows) const;
    int rowOfUserIdx(int userIdx) const;  // -1 when absent

    // Sorts once by the cell texts of column (compared as CompareListText); descending
    // reverses the comparison; equal texts keep their order. Rows appended later stay
    // where they are added.
    void sortByColumn(int column, Qt::SortOrder order);

    // Up to this many separate runs of rows are removed one run at a time; more are
    // removed by one reset.
    static constexpr qsizetype kMaxRemovalRuns = 32;

private:
    QList<MemberColumn> columns_;
    QStringList captions_;
    std::vector<MemberRow> rows_;
    QVariant pausedDecoration_;
};

// ---- The list and the store together ----

// After a change to these members, their rows show what the store now holds; a row
// whose member the store no longer has leaves the list.
void RereadMembers(MemberListModel& model, int magIdx, const QList<int>& userIdxs);

// The member just stored under userIdx, read back and added at the end of the list.
void AppendMember(MemberListModel& model, int magIdx, int userIdx);

// Deletes the members of these rows in one statement and removes the rows; returns the
// number of members deleted.
int DeleteMemberRows(MemberListModel& model, int magIdx, const QList<int>& rows);

// Each member of these rows is toggled in the store by itself: one shown active is paused,
// one shown paused is resumed, both changes one unit. Returns the members changed, for
// RereadMembers.
QList<int> TogglePausedMembers(const MemberListModel& model, int magIdx, const QList<int>& rows);

}  // namespace yorukana
