// The main window's magazine list and its commands: loading, selecting the current
// magazine, adding, editing, deleting and sorting.

#include "mainwindow/FMain.h"

#include "controls/Application.h"
#include "controls/ListIcons.h"
#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "mainwindow/FMagzineDlg.h"
#include "mainwindow/ListSort.h"
#include "mainwindow/Magazines.h"
#include "mainwindow/MemberList.h"
#include "store/Store.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <numeric>

namespace yorukana {
namespace {

// The name item carries the magazine's index under this role. Sorting and deleting shift the rows,
// so a magazine is identified by this value and not by its row number.
constexpr int kMagIdxRole = Qt::UserRole;

// The two items belong to nobody until appendRow hands them to the model. Column 0 is the name
// with the index, column 1 the member count.
QList<QStandardItem*> MagazineRow(const MagazineListRow& row)
{
    auto* name = new QStandardItem(MakeListIcon(ListIcon::Magazine), row.name);
    name->setData(row.magIdx, kMagIdxRole);
    auto* count = new QStandardItem(QString::number(row.memberCount));
    return {name, count};
}

}  // namespace

// Runs the work at once and reports an Error that escapes it; other exceptions pass through. Calls
// nest: an inner runCommand swallows its own Error, and the outer work goes on as if the inner
// step had succeeded.
void TMainForm::runCommand(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Error& e) {
        ReportError(e);
    }
}

// Null when the row does not exist; ListView1SelectItem depends on that.
QStandardItem* TMainForm::magazineItem(int row) const
{
    return magazineModel_->item(row, 0);
}

// Searches by stored index, since positions change with sorting. Returns -1 when no row carries
// it.
int TMainForm::magazineRowOf(int magIdx) const
{
    for (int row = 0; row < magazineModel_->rowCount(); ++row)
        if (magazineItem(row)->data(kMagIdxRole).toInt() == magIdx)
            return row;
    return -1;
}

void TMainForm::LoadMagazineList()
{
    runCommand([this] {
        std::vector<MagazineListRow> rows;
        {
            WaitCursor wait;
            rows = ReadMagazineList();
        }
        // The old rows go only after the read has succeeded; a failing read leaves the list as it
        // was.
        magazineModel_->removeRows(0, magazineModel_->rowCount());
        for (const MagazineListRow& row : rows)
            magazineModel_->appendRow(MagazineRow(row));
        // The fresh rows stand in the order they were read, so the remembered sort and its arrow
        // no longer apply. Section -1 shows no arrow.
        MagazineSort.reset();
        ListView1->header()->setSortIndicator(-1, Qt::AscendingOrder);
        ListView1->selectionModel()->clear();
    });
}

// Widths are kept by place on screen, counted from 1: logicalIndex(k) finds the column standing at
// place k, and its width is stored under the name for k + 1.
void TMainForm::storeMemberColumnWidths()
{
    Preferences p;
    const QHeaderView* header = ListView2->header();
    for (int k = 0; k < header->count(); ++k)
        p.setInteger(MemberColumnWidthName(k + 1), header->sectionSize(header->logicalIndex(k)));
}

// Makes the magazine of the row current. The widths are saved first because BuildMemberColumns
// sets them anew from the preferences. Choosing the magazine that is already current changes
// nothing more.
void TMainForm::ListView1SelectItem(int row)
{
    storeMemberColumnWidths();
    const QStandardItem* selected = magazineItem(row);
    if (!selected)
        return;
    const int magIdx = selected->data(kMagIdxRole).toInt();
    if (magIdx == CurrentMagazine)
        return;

    const QIcon magazine = MakeListIcon(ListIcon::Magazine);
    for (int r = 0; r < magazineModel_->rowCount(); ++r)
        magazineItem(r)->setIcon(r == row ? MakeListIcon(ListIcon::CurrentMagazine) : magazine);
    // The order matters from here: BuildMemberColumns reads CurrentMagazine and takes its captions
    // from FieldNames, which LoadMagazineFields has to fill beforehand.
    CurrentMagazine = magIdx;
    setMagazineCaption(selected->text());
    LoadMagazineFields(magIdx);
    BuildMemberColumns();
    FillMemberList(magIdx);
    clearHistoryPage();
}

void TMainForm::LoadMagazineFields(int magIdx)
{
    runCommand([this, magIdx] {
        WaitCursor wait;
        // The namespace is needed: the bare name would find this method and call it again without
        // end. If the load throws, the previous names and captions stay.
        const MagazineFields fields = yorukana::LoadMagazineFields(magIdx);
        FieldNames = fields.fieldNames;
        CurrentSign = fields.currentSign;
        applySendCaptions(fields.sendCaptions);
    });
}

// Takes the number from the rows of the member list and not from the store, so that list must be
// up to date before the call.
void TMainForm::RefreshMemberCount()
{
    const int row = magazineRowOf(CurrentMagazine);
    if (row >= 0)
        magazineModel_->item(row, 1)->setText(QString::number(memberModel_->rowCount()));
}

void TMainForm::A2Click()
{
    runCommand([this] {
        TMagzineDlg dialog(this);
        dialog.exec();
    });
    // Whether the dialog was accepted or not, no magazine is current afterwards and the list is
    // read anew.
    CurrentMagazine = -1;
    LoadMagazineList();
}

void TMainForm::E2Click()
{
    const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    const int magIdx = magazineItem(row)->data(kMagIdxRole).toInt();
    runCommand([this, magIdx] {
        TMagzineDlg dialog(magIdx, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The row is looked up again by index after the dialog, as the number taken before it
        // opened need not hold any more.
        const int shown = magazineRowOf(magIdx);
        if (shown >= 0)
            magazineItem(shown)->setText(dialog.magazineName());
        if (magIdx != CurrentMagazine)
            return;
        setMagazineCaption(dialog.magazineName());
        LoadMagazineFields(CurrentMagazine);
        BuildMemberColumns();
    });
}

// Deletes the current magazine, which need not be the row selected in the list.
void TMainForm::D2Click()
{
    const int row = magazineRowOf(CurrentMagazine);
    if (CurrentMagazine == -1 || row < 0)
        return;
    if (Ui().confirm(this, DeleteMagazineQuestion(magazineItem(row)->text()), Buttons::YesNoCancel) != Answer::Yes)
        return;
    runCommand([this, row] {
        {
            WaitCursor wait;
            DeleteMagazine(CurrentMagazine);
        }
        // No row may stay selected: a click on it would change nothing while no magazine
        // is current.
        {
            // With its signals blocked, the selection model tells no handler about the clearing
            // and the removed row, so no other magazine becomes current by the way.
            const QSignalBlocker quiet(ListView1->selectionModel());
            ListView1->selectionModel()->clear();
            magazineModel_->removeRow(row);
            ListView1->selectionModel()->clear();
            ListView1->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        const QIcon magazine = MakeListIcon(ListIcon::Magazine);
        for (int r = 0; r < magazineModel_->rowCount(); ++r)
            magazineItem(r)->setIcon(magazine);
        CurrentMagazine = -1;
        // Its members are gone from the store; what still names them is cleared with it.
        setMagazineCaption(QString());
        memberModel_->clearRows();
        clearHistoryPage();
    });
}

// Sorts the rows once by the clicked column's texts; rows added later stay where they go.
void TMainForm::ListView1ColumnClick(int column)
{
    const Qt::SortOrder order = MagazineSort.click(column);
    ListView1->header()->setSortIndicator(column, order);

    const int count = magazineModel_->rowCount();
    QStringList texts;
    for (int r = 0; r < count; ++r)
        texts << magazineModel_->item(r, column)->text();
    // Each entry is an old row number, listed in the new order: {2, 0, 1} puts the old third row
    // first.
    const std::vector<int> positions = SortedRowOrder(texts, order);

    // The rows are taken out and put back in order; the selection follows its magazine
    // without counting as a new choice.
    const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
    const int selectedMagIdx = selected.isEmpty() ? -1 : magazineItem(selected.first().row())->data(kMagIdxRole).toInt();
    const QSignalBlocker quiet(ListView1->selectionModel());
    std::vector<QList<QStandardItem*>> rows;
    // Taking rows from the bottom up leaves the numbers of the remaining ones unchanged, and
    // inserting at the front makes rows[i] the old row i.
    for (int r = count - 1; r >= 0; --r)
        rows.insert(rows.begin(), magazineModel_->takeRow(r));
    for (int position : positions)
        magazineModel_->appendRow(rows[size_t(position)]);
    const int reselect = selected.isEmpty() ? -1 : magazineRowOf(selectedMagIdx);
    if (reselect >= 0)
        ListView1->selectionModel()->select(magazineModel_->index(reselect, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The view missed the selection change while the signals were blocked, so it is told to
    // repaint.
    ListView1->viewport()->update();
}

}  // namespace yorukana
