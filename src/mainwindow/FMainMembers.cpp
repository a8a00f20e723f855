// The main window's member list and the member commands: columns and rows, sorting,
// display options, adding, editing, deleting, pausing, the bulk field changes and the
// home pages.

#include "mainwindow/FMain.h"

#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "mainwindow/FDispOptDlg.h"
#include "mainwindow/Magazines.h"
#include "mainwindow/MemberList.h"
#include "members/FCountDlg.h"
#include "members/FDateDlg.h"
#include "members/FUserDlg.h"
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
constexpr int kFirstDateName = 5;

}  // namespace

// ---- Columns and rows ----

void TMainForm::BuildMemberColumns()
{
    MemberColumns = MemberColumnsForMagazine(CurrentMagazine);
    memberModel_->setColumns(MemberColumns, MemberColumnCaptions(MemberColumns, FieldNames));
    MemberSort.reset();
    QHeaderView* header = ListView2->header();
    header->setSortIndicator(-1, Qt::AscendingOrder);
    Preferences p;
    for (int k = 0; k < MemberColumns.size(); ++k)
        header->resizeSection(k, p.integer(MemberColumnWidthName(k + 1)).value_or(kDefaultMemberColumnWidth));
}

void TMainForm::FillMemberList(int magIdx)
{
    runCommand([this, magIdx] {
        WaitCursor wait;
        // Read first: a read that fails leaves the rows the list had.
        std::vector<MemberRow> rows = ReadMembers(magIdx);
        memberModel_->setRows(std::move(rows));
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

QList<int> TMainForm::selectedMemberRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : ListView2->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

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
    BuildMemberColumns();
    FillMemberList(CurrentMagazine);
}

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
        memberModel_->appendRow(dialog.member());
        RefreshMemberCount();
    });
}

void TMainForm::E3Click()
{
    const QList<int> rows = selectedMemberRows();
    if (CurrentMagazine == -1 || rows.isEmpty())
        return;
    const int row = rows.first();
    runCommand([this, row] {
        TUserDlg dialog(CurrentMagazine, memberModel_->userIdx(row), FieldNames, this);
        if (dialog.exec() == QDialog::Accepted)
            memberModel_->updateRow(row, dialog.member());
    });
}

void TMainForm::yu1Click()
{
    const QList<int> rows = selectedMemberRows();
    if (CurrentMagazine == -1 || rows.isEmpty())
        return;
    QString caption = memberModel_->index(rows.first(), 0).data().toString();
    if (caption.isEmpty())
        caption = memberModel_->index(rows.first(), 1).data().toString();
    if (Ui().confirm(this, DeleteMembersQuestion(int(rows.size()), caption), Buttons::YesNoCancel) != Answer::Yes)
        return;
    runCommand([this, rows] {
        WaitCursor wait;
        // From the bottom, so the rows still to go keep their places.
        for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
            DeleteMember(CurrentMagazine, memberModel_->userIdx(*row));
            memberModel_->removeRowAt(*row);
            RefreshMemberCount();
        }
    });
}

void TMainForm::S2Click()
{
    const QList<int> rows = selectedMemberRows();
    if (CurrentMagazine == -1 || rows.isEmpty())
        return;
    runCommand([this, rows] {
        WaitCursor wait;
        for (int row : rows) {
            const bool paused = !memberModel_->member(row).values.paused;
            SetPaused(CurrentMagazine, memberModel_->userIdx(row), paused);
            memberModel_->setPaused(row, paused);
        }
    });
}

void TMainForm::U2Click()
{
    const QList<int> rows = selectedMemberRows();
    if (rows.isEmpty())
        return;
    runCommand([this, rows] {
        WaitCursor wait;
        for (const QString& url : HomePages(CurrentMagazine, memberModel_->userIdxs(rows)))
            if (!url.isEmpty())
                Ui().openUrl(QUrl::fromUserInput(url));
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
    const int flag = tag % 10;
    const bool on = tag < 10;
    runCommand([this, rows, flag, on] {
        WaitCursor wait;
        SetFlagForMembers(CurrentMagazine, flag, on, memberModel_->userIdxs(rows));
        memberModel_->setFlag(rows, flag, on);
    });
}

void TMainForm::N15Click()
{
    const int counter = senderTag();
    const QList<int> rows = selectedMemberRows();
    if (CurrentMagazine == -1 || rows.isEmpty())
        return;
    TCountDlg dialog(FieldNames.value(kFirstCounterName + counter - 1), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    runCommand([&] {
        WaitCursor wait;
        ChangeCounterForMembers(CurrentMagazine, counter, dialog.mode(), dialog.value(), memberModel_->userIdxs(rows));
        memberModel_->changeCounter(rows, counter, dialog.mode(), dialog.value());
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
    const QString text = DateText(dialog.date());
    runCommand([&] {
        WaitCursor wait;
        SetDateForMembers(CurrentMagazine, date, text, memberModel_->userIdxs(rows));
        memberModel_->setDate(rows, date, text);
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
    const std::optional<MemberField> field = ResetFieldForTag(tag);
    if (!field)
        return;
    const QString name = FieldNames.value(tag - 1);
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
        FillMemberList(CurrentMagazine);
    });
}

}  // namespace yorukana
