// The main window's commands that move members in bulk and work on their addresses: the
// CSV import and its log, the export, the removal by an address list, text dropped on the
// member list, the search by address and the check of the listed addresses.

#include "mainwindow/FMain.h"

#include "controls/ByteLimitEdit.h"
#include "controls/FindDialog.h"
#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "mainwindow/MemberList.h"
#include "members/AddressText.h"
#include "members/CsvExport.h"
#include "members/CsvImport.h"
#include "members/FImportDlg.h"
#include "members/FProgressDlg.h"
#include "members/FUserDlg.h"

#include <QItemSelection>
#include <QTabWidget>
#include <QTreeView>
#include <QUrl>

namespace yorukana {
namespace {

QString NoMagazineWarning()
{
    return u"マガジン名を選択してください。"_qs;
}

QString UnreadableFileWarning()
{
    return u"選択されたファイルは他のアプリケーションで開かれている可能性があります。処理を中断します。"_qs;
}

// The texts of the list's address cells, top to bottom as the list shows them.
QStringList AddressCellTexts(const MemberListModel& model)
{
    QStringList texts;
    texts.reserve(model.rowCount());
    // Row order is kept one to one, so a position in this list is also the model's row number.
    // FindDialog1Find and C4Click rely on that when they turn the positions they get back into
    // model indexes.
    for (int row = 0; row < model.rowCount(); ++row)
        texts << MemberCellText(MemberColumn::Address, model.member(row));
    return texts;
}

// Runs work with the progress window shown from the moment the line count is known; the
// window closes however the work ends.
template <typename Work>
auto WithProgressWindow(QWidget* parent, const QString& text, Work work)
{
    TProgressDlg window(text, parent);
    // Both callbacks hold a reference to the local window, so work may call them only until it
    // returns.
    const auto total = [&window](int lines) {
        window.setMaximum(lines);
        window.show();
        // repaint() draws at once; an ordinary update would wait for the event loop, which the
        // running work holds up.
        window.repaint();
    };
    const auto done = [&window](int position) { window.setPosition(position); };
    return work(total, done);
}

}  // namespace

// ---- Import ----

void TMainForm::I1Click()
{
    // -1 stands for no current magazine. Each question from here to runCommand can end the
    // command, and up to then ImportMembers has not been called.
    if (CurrentMagazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    const QString path = Ui().openFileName(this, u"CSVファイル(*.csv)"_qs, u"csv"_qs);
    if (path.isEmpty())
        return;
    TImportDlg dialog(FieldNames, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (Ui().message(this, MessageKind::Information, u"インポートを開始します。よろしいですか？"_qs, Buttons::OkCancel)
        != Answer::Ok)
        return;

    // Capturing by reference is sound because runCommand calls the work before it returns, while
    // path and dialog still exist.
    runCommand([&] {
        ImportOutcome outcome;
        try {
            // The wait cursor lives in the try block, so it is gone before a handler or the code
            // below opens a message box.
            WaitCursor wait;
            outcome = WithProgressWindow(this, u"インポート中"_qs, [&](auto total, auto done) {
                return ImportMembers(path, CurrentMagazine, dialog.mapping(), dialog.options(), {total, done});
            });
        } catch (const InputFileError&) {
            // Unlike the handler for other errors, this one leaves the list as it is and ends the
            // command here.
            Ui().warning(this, UnreadableFileWarning());
            return;
        } catch (const Error&) {
            // Lines written before the failure show in the list.
            FillMemberList(CurrentMagazine);
            RefreshMemberCount();
            // The same error goes on to runCommand, which reports it. FillMemberList catches its
            // own errors, so a failing refill cannot replace this one.
            throw;
        }
        // The refill must come first: RefreshMemberCount writes the member list's row count into
        // the magazine list, and would otherwise write the old number.
        FillMemberList(CurrentMagazine);
        RefreshMemberCount();
        if (const QString warning = ImportWarning(outcome); !warning.isEmpty())
            Ui().warning(this, warning);
    });
}

void TMainForm::M3Click()
{
    Ui().openUrl(QUrl::fromLocalFile(ImportLogPath()));
}

// ---- Export and removal by list ----

void TMainForm::X1Click()
{
    if (CurrentMagazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    const QString path = Ui().saveFileName(this, u"CSVファイル(*.csv)"_qs, u"csv"_qs);
    if (path.isEmpty())
        return;
    runCommand([&] {
        ExportOutcome outcome;
        try {
            WaitCursor wait;
            outcome = ExportMembers(CurrentMagazine, path);
        } catch (const ExportFileError& e) {
            // A trouble with the target file is shown with its own text; any other Error passes on
            // to runCommand.
            Ui().error(this, e.text());
            return;
        }
        // A finished export is silent unless the outcome has utf8 set.
        if (outcome.utf8)
            Ui().information(this, ExportUtf8Notice(outcome));
    });
}

// Removes from the current magazine the members named in a chosen text file. Only Yes goes on; No
// and Cancel both end the command before the file is handed over.
void TMainForm::N39Click()
{
    if (CurrentMagazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    const QString path = Ui().openFileName(this, u"テキストファイル(*.txt)"_qs, u"txt"_qs);
    if (path.isEmpty())
        return;
    if (Ui().confirm(this, u"ファイルに書き込まれたユーザを削除します。よろしいですか？"_qs, Buttons::YesNoCancel)
        != Answer::Yes)
        return;
    runCommand([&] {
        try {
            WaitCursor wait;
            WithProgressWindow(this, u"削除中"_qs, [&](auto total, auto done) {
                return RemoveMembersByList(path, CurrentMagazine, {total, done});
            });
        } catch (const InputFileError&) {
            Ui().warning(this, UnreadableFileWarning());
            return;
        } catch (const Error&) {
            // Some members may already be gone when the error strikes, so the list is read again
            // before the error travels on to be reported.
            FillMemberList(CurrentMagazine);
            RefreshMemberCount();
            throw;
        }
        FillMemberList(CurrentMagazine);
        RefreshMemberCount();
    });
}

// ---- Text dropped on the member list ----

void TMainForm::OleDropTarget1Drop(const QString& text)
{
    if (CurrentMagazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    // The text waits in a member because the queued call below carries no arguments.
    PendingDropText = DroppedText(text);
    // The member dialog opens after the drop has returned to its source.
    QMetaObject::invokeMethod(this, &TMainForm::handleDroppedText, Qt::QueuedConnection);
}

// Runs from the event loop some time after the drop, so the current magazine is tested a second
// time. Text that yields neither a name nor an address opens no dialog.
void TMainForm::handleDroppedText()
{
    const NameAndAddress found = SplitNameAndAddress(PendingDropText);
    if ((found.name.isEmpty() && found.address.isEmpty()) || CurrentMagazine == -1)
        return;
    raise();
    activateWindow();
    runCommand([&] {
        // The -1 in place of a member's index opens the dialog for a new member, as in A1Click.
        // The fields are filled before exec() so that the user can correct them.
        TUserDlg dialog(CurrentMagazine, -1, FieldNames, this);
        dialog.nameEdit()->setText(found.name);
        dialog.addressEdit()->setText(found.address);
        if (dialog.exec() != QDialog::Accepted)
            return;
        FillMemberList(CurrentMagazine);
        RefreshMemberCount();
    });
}

// ---- Search and check ----

void TMainForm::Find1Click()
{
    if (CurrentMagazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    // With the address column hidden there is no cell to show a match in, and the command ends
    // without a message.
    if (memberModel_->columnOf(MemberColumn::Address) < 0)
        return;
    // The dialog is made at the first search and then reused. Connecting inside this branch keeps
    // it to one connection, so one request runs the search once.
    if (!FindDialog1) {
        FindDialog1 = new FindDialog(this);
        connect(FindDialog1, &FindDialog::find, this, &TMainForm::FindDialog1Find);
    }
    FindDialog1->setFindText(QString());
    FindDialog1->show();
    FindDialog1->raise();
    FindDialog1->activateWindow();
}

void TMainForm::FindDialog1Find()
{
    PageControl1->setCurrentWidget(TabSheet1);
    ListView2->clearSelection();
    // The column is looked up again because show() returned at once: the display options may have
    // changed while the search dialog stood open. A hidden column counts as no match.
    const int column = memberModel_->columnOf(MemberColumn::Address);
    const QList<qsizetype> rows = column < 0 ? QList<qsizetype>()
                                             : FindAddressRows(AddressCellTexts(*memberModel_), FindDialog1->findText());
    if (rows.isEmpty()) {
        Ui().information(FindDialog1, u"指定されたアドレスは見つかりませんでした。"_qs);
        return;
    }
    // Runs of neighbouring rows go in as one range each.
    QItemSelection selection;
    // Rows 2, 3, 4 and 9 become two ranges: i = 0 lets j run to 2, giving 2 to 4, then i = 3 gives
    // 9 to 9.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        // The range covers column 0 only; the Rows flag in the select call widens it to whole
        // rows.
        selection.select(memberModel_->index(int(rows[i]), 0), memberModel_->index(int(rows[j]), 0));
        i = j + 1;
    }
    ListView2->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QModelIndex first = memberModel_->index(int(rows.first()), column);
    // NoUpdate moves the current cell to the first match without touching the selection, so the
    // other matches stay selected.
    ListView2->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    ListView2->scrollTo(first, QAbstractItemView::EnsureVisible);
    ListView2->setFocus();
    FindDialog1->close();
}

void TMainForm::C4Click()
{
    if (CurrentMagazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    const int column = memberModel_->columnOf(MemberColumn::Address);
    if (column < 0) {
        Ui().warning(this, u"チェックを行なう前に表示設定でアドレスを表示してください。"_qs);
        return;
    }
    PageControl1->setCurrentWidget(TabSheet1);
    ListView2->clearSelection();
    // The check stops at the first bad address. After correcting it the user runs the command
    // again to reach the next one.
    const qsizetype bad = FirstBadAddressRow(AddressCellTexts(*memberModel_));
    if (bad < 0) {
        Ui().warning(this, u"チェックは正常に終了しました。"_qs);
        return;
    }
    const QModelIndex index = memberModel_->index(int(bad), column);
    // The selection was cleared above, so this leaves the faulty row as the only one selected, and
    // current as well.
    ListView2->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ListView2->scrollTo(index, QAbstractItemView::EnsureVisible);
    Ui().warning(this, u"エラーが見つかりました。"_qs);
}

}  // namespace yorukana
