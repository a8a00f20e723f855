// The main window's member list and the member commands: columns and rows, sorting,
// display options, adding, editing, deleting, pausing, the bulk field changes and the
// home pages.

#include "mainwindow/FMain.h"

#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "mainwindow/FDispOptDlg.h"
#include "mainwindow/MemberList.h"
#include "members/FCountDlg.h"
#include "members/FDateDlg.h"
#include "members/FUserDlg.h"
#include "members/HomePage.h"
#include "members/MemberStore.h"
#include "platform/DateText.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

namespace yorukana {
namespace {

constexpr int kDefaultMemberColumnWidth = 50;

// FieldNames positions of the user fields.
constexpr int kFirstCounterName = 3;
// The menu tags count from 1, so the position is first + tag - 1: counter 2 is at 3 + 2 - 1 = 4,
// date 2 at 5 + 2 - 1 = 6.
constexpr int kFirstDateName = 5;

QString NoMagazineWarning()
{
    return QStringLiteral("マガジン名を選択してください。");
}

}  // namespace

// ---- Columns and rows ----

void TMainForm::BuildMemberColumns()
{
    // Sets up columns, captions and widths for the current magazine. CurrentMagazine and
    // FieldNames must be right beforehand; the rows are left to FillMemberList.
    MemberColumns = MemberColumnsForMagazine(CurrentMagazine);
    memberModel_->setColumns(MemberColumns, MemberColumnCaptions(MemberColumns, FieldNames));
    // The sort was remembered by column number, which may now mean another column.
    MemberSort.reset();
    QHeaderView* header = ListView2->header();
    header->setSortIndicator(-1, Qt::AscendingOrder);
    Preferences p;
    // Column k takes the width stored under k + 1, the same numbering storeMemberColumnWidths
    // writes with, or 50 when none is stored.
    for (int k = 0; k < MemberColumns.size(); ++k)
        header->resizeSection(k, p.integer(MemberColumnWidthName(k + 1)).value_or(kDefaultMemberColumnWidth));
}

// Replaces all rows with a fresh read. An Error is reported here and does not reach the caller, so
// callers go on even when the read failed.
void TMainForm::FillMemberList(int magIdx)
{
    runCommand([this, magIdx] {
        WaitCursor wait;
        // Read first: a read that fails leaves the rows the list had.
        std::vector<MemberRow> rows = ReadMembers(magIdx);
        memberModel_->setRows(std::move(rows));
        // The new rows are in the order of the read, so the arrow of an earlier sort would be
        // wrong.
        MemberSort.reset();
        ListView2->header()->setSortIndicator(-1, Qt::AscendingOrder);
    });
}

void TMainForm::ListView2ColumnClick(int column)
{
    if (CurrentMagazine == -1)
        return;
    const Qt::SortOrder order = MemberSort.click(column);
    ListView2->header()->setSortIndicator(column, order);
    WaitCursor wait;
    memberModel_->sortByColumn(column, order);
}

// selectedRows() promises no particular order. Sorting makes first() the topmost selected row,
// which editing and the deletion question rely on.
QList<int> TMainForm::selectedMemberRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : ListView2->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Refreshes only the given members. It catches no Error itself, so callers run it inside
// runCommand.
void TMainForm::rereadMemberRows(const QList<int>& userIdxs)
{
    const int before = memberModel_->rowCount();
    RereadMembers(*memberModel_, CurrentMagazine, userIdxs);
    // A member deleted meanwhile by another program leaves the list.
    if (memberModel_->rowCount() != before)
        RefreshMemberCount();
}

// Takes Delete and Insert away from the list: returning true ends their handling, so the tree view
// never sees them. Other keys and events go the usual way.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListView2 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Insert) {
            ListView2KeyDown(key);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::ListView2KeyDown(int key)
{
    if (key == Qt::Key_Delete)
        yu1Click();
    else if (key == Qt::Key_Insert)
        A1Click();
}

void TMainForm::O1Click()
{
    if (CurrentMagazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    TDispOptDlg dialog(CurrentMagazine, FieldNames, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The columns come before the rows: a changed choice of columns needs its captions and widths
    // set, and then the members read for it.
    BuildMemberColumns();
    FillMemberList(CurrentMagazine);
}

// Reads the members again from the store. The sort order is dropped with the old rows, while the
// columns stay.
void TMainForm::N45Click()
{
    FillMemberList(CurrentMagazine);
}

// ---- One member ----

void TMainForm::A1Click()
{
    if (CurrentMagazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    runCommand([this] {
        TUserDlg dialog(CurrentMagazine, -1, FieldNames, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Only after acceptance does userIdx() name the new member, whose row is then added
        // without reading the whole list again.
        AppendMember(*memberModel_, CurrentMagazine, dialog.userIdx());
        RefreshMemberCount();
    });
}

void TMainForm::E3Click()
{
    const QList<int> rows = selectedMemberRows();
    if (CurrentMagazine == -1 || rows.isEmpty())
        return;
    // With several members selected, the topmost one is edited. Its index is kept instead of its
    // row number, as rereadMemberRows works by index.
    const int userIdx = memberModel_->userIdx(rows.first());
    runCommand([this, userIdx] {
        TUserDlg dialog(CurrentMagazine, userIdx, FieldNames, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        rereadMemberRows({userIdx});
    });
}

void TMainForm::yu1Click()
{
    const QList<int> rows = selectedMemberRows();
    if (CurrentMagazine == -1 || rows.isEmpty())
        return;
    // The question names the first member by its first column, or by the second when that cell is
    // empty.
    QString caption = memberModel_->index(rows.first(), 0).data().toString();
    if (caption.isEmpty())
        caption = memberModel_->index(rows.first(), 1).data().toString();
    if (Ui().confirm(this, DeleteMembersQuestion(int(rows.size()), caption), Buttons::YesNoCancel) != Answer::Yes)
        return;
    runCommand([this, rows] {
        WaitCursor wait;
        // DeleteMemberRows gets both the model and the row numbers, so nothing may reorder the
        // list between the selection and this call.
        DeleteMemberRows(*memberModel_, CurrentMagazine, rows);
        RefreshMemberCount();
    });
}

void TMainForm::S2Click()
{
    const QList<int> rows = selectedMemberRows();
    if (CurrentMagazine == -1 || rows.isEmpty())
        return;
    runCommand([this, rows] {
        WaitCursor wait;
        // The toggle returns the indexes of the members to read again, so the list shows what the
        // store now holds.
        rereadMemberRows(TogglePausedMembers(*memberModel_, CurrentMagazine, rows));
    });
}

void TMainForm::U2Click()
{
    const QList<int> rows = selectedMemberRows();
    if (rows.isEmpty())
        return;
    runCommand([this, rows] {
        HomePagePlan plan;
        {
            WaitCursor wait;
            // Planning and opening share the wait cursor's block; the warning comes after it, with
            // the normal cursor back.
            plan = PlanHomePages(HomePages(CurrentMagazine, memberModel_->userIdxs(rows)));
            for (const QUrl& url : plan.toOpen)
                Ui().openUrl(url);
        }
        if (!plan.warning.isEmpty())
            Ui().warning(this, plan.warning);
    });
}

// ---- One field of the selected members ----

void TMainForm::A4Click()
{
    const int tag = senderTag();
    if (CurrentMagazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    const QList<int> rows = selectedMemberRows();
    if (rows.isEmpty())
        return;
    // The tag holds two facts: 2 means flag 2 on (2 % 10 = 2, below 10), 12 means flag 2 off (12 %
    // 10 = 2, not below 10).
    const int flag = tag % 10;
    const bool on = tag < 10;
    runCommand([this, rows, flag, on] {
        WaitCursor wait;
        // The indexes are fetched once, before the change, and serve both the write and the
        // reading back.
        const QList<int> members = memberModel_->userIdxs(rows);
        SetFlagForMembers(CurrentMagazine, flag, on, members);
        rereadMemberRows(members);
    });
}

void TMainForm::N15Click()
{
    const int counter = senderTag();
    const QList<int> rows = selectedMemberRows();
    if (CurrentMagazine == -1 || rows.isEmpty())
        return;
    // value() gives an empty name for a position outside the list, where operator[] would be out
    // of range.
    TCountDlg dialog(FieldNames.value(kFirstCounterName + counter - 1), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    runCommand([&] {
        WaitCursor wait;
        const QList<int> members = memberModel_->userIdxs(rows);
        ChangeCounterForMembers(CurrentMagazine, counter, dialog.mode(), dialog.value(), members);
        rereadMemberRows(members);
    });
}

void TMainForm::N16Click()
{
    const int date = senderTag();
    const QList<int> rows = selectedMemberRows();
    if (CurrentMagazine == -1 || rows.isEmpty())
        return;
    TDateDlg dialog(FieldNames.value(kFirstDateName + date - 1), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The chosen date is turned into text once, and every selected member gets the same text.
    const QString text = DateText(dialog.date());
    runCommand([&] {
        WaitCursor wait;
        const QList<int> members = memberModel_->userIdxs(rows);
        SetDateForMembers(CurrentMagazine, date, text, members);
        rereadMemberRows(members);
    });
}

// ---- One field of every member ----

void TMainForm::OFF11Click()
{
    const int tag = senderTag();
    if (CurrentMagazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    // A tag that stands for no resettable field ends the command silently.
    const std::optional<MemberField> field = ResetFieldForTag(tag);
    if (!field)
        return;
    // The tag is one more than the position in FieldNames: tag 4 gives position 3, the first
    // counter.
    const QString name = FieldNames.value(tag - 1);
    // Stays empty for fields other than the two dates, which ask for the date to set.
    QString value;
    if (*field == MemberField::UserDate1 || *field == MemberField::UserDate2) {
        TDateDlg dialog(name, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        value = DateText(dialog.date());
    }
    if (Ui().confirm(this, ResetFieldQuestion(name), Buttons::YesNoCancel) != Answer::Yes)
        return;
    runCommand([&] {
        {
            WaitCursor wait;
            ResetFieldForAllMembers(CurrentMagazine, *field, value);
        }
        // Every member has changed, so the whole list is read again and not single rows.
        FillMemberList(CurrentMagazine);
    });
}

}  // namespace yorukana
