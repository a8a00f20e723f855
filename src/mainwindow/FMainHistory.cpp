// The main window's "履歴" page and the "履歴(&I)" menu: the list of the current
// magazine's issues with the preview, the recipient dialog, reuse and pruning.

#include "mainwindow/FMain.h"

#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "history/FHistDlg.h"
#include "history/History.h"
#include "mainwindow/Magazines.h"
#include "members/FDateDlg.h"
#include "platform/TextFile.h"
#include "sending/MailThread.h"
#include "sending/RecipientOutcomes.h"
#include "sending/SendChannels.h"
#include "sending/SendConfirmation.h"

#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>

#include <memory>
#include <optional>

namespace yorukana {
namespace {

// Lists the current magazine's past issues and turns a selected one into a recipient view, a new
// draft or a resumed send. H1Click fills the list, and each row carries its issue number as item
// data, which the preview and the row commands read back through SelectedIssue. The row commands
// first check for a current magazine and a selected row, then work inside runCommand. Pruning
// works on the whole magazine by date and needs no row.
constexpr int kMagCntRole = Qt::UserRole;

QList<QStandardItem*> HistoryItems(const HistoryRow& row)
{
    auto* title = new QStandardItem(row.title);
    title->setData(row.magCnt, kMagCntRole);
    // The title must stay in column 0, because SelectedIssue looks for the issue number there. The
    // items have no owner until appendRow hands them to the model.
    return {title, new QStandardItem(QString::number(row.magCnt)), new QStandardItem(row.addDate),
            new QStandardItem(QString::number(row.sendCnt)), new QStandardItem(row.condition)};
}

// The issue of the selected history row; nullopt when no row is selected.
std::optional<int> SelectedIssue(const QTreeView* list, const QStandardItemModel* model)
{
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    // The view's row number is used directly as the model's row, which holds only while no sorting
    // or filtering proxy sits between them.
    return model->item(rows.first().row(), 0)->data(kMagCntRole).toInt();
}

// The selected issue for the commands that need a current magazine and a selected row;
// nullopt after the warning that one of them is missing.
std::optional<int> IssueToShow(QWidget* parent, int magazine, const QTreeView* list, const QStandardItemModel* model)
{
    // Tested before the row, so a user who lacks both gets one warning, about the magazine.
    if (magazine == -1) {
        Ui().warning(parent, NoMagazineWarning());
        return std::nullopt;
    }
    const std::optional<int> magCnt = SelectedIssue(list, model);
    if (!magCnt)
        Ui().warning(parent, u"表示する履歴を選択してください。"_qs);
    return magCnt;
}

}  // namespace

void TMainForm::clearHistoryPage()
{
    // Removing the rows keeps the column headings, which clear() on the model would drop as well.
    historyModel_->removeRows(0, historyModel_->rowCount());
    Memo2->clear();
}

void TMainForm::H1Click()
{
    if (CurrentMagazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    // Bringing the page to the front loads the list through the page change.
    if (PageControl1->currentWidget() != TabSheet5) {
        PageControl1->setCurrentWidget(TabSheet5);
        return;
    }
    // With the page already in front there is no page change to trigger a load, so the list is
    // read again here. It is emptied first, so a failed read leaves no old rows behind.
    clearHistoryPage();
    runCommand([this] {
        std::vector<HistoryRow> rows;
        {
            WaitCursor wait;
            rows = LoadHistory(CurrentMagazine);
        }
        for (const HistoryRow& row : rows)
            historyModel_->appendRow(HistoryItems(row));
    });
}

void TMainForm::ListView4SelectItem()
{
    const std::optional<int> magCnt = SelectedIssue(ListView4, historyModel_);
    if (CurrentMagazine == -1 || !magCnt)
        return;
    runCommand([&] {
        if (const std::optional<QString> body = IssueBody(CurrentMagazine, *magCnt))
            Memo2->setPlainText(SplitLines(*body).join(u'\n'));
    });
}

void TMainForm::M1Click()
{
    const std::optional<int> magCnt = IssueToShow(this, CurrentMagazine, ListView4, historyModel_);
    if (!magCnt)
        return;
    runCommand([&] {
        std::unique_ptr<THistDlg> dialog;
        {
            // The inner block ends the wait cursor before exec() hands the dialog to the user.
            WaitCursor wait;
            dialog = std::make_unique<THistDlg>(CurrentMagazine, *magCnt, HistMode::Recipients, QString(), this);
        }
        dialog->exec();
    });
}

void TMainForm::E4Click()
{
    const std::optional<int> magCnt = IssueToShow(this, CurrentMagazine, ListView4, historyModel_);
    if (!magCnt)
        return;
    runCommand([&] {
        // Without a stored text the command ends here, leaving the draft and the page in front as
        // they were.
        const std::optional<IssueText> issue = IssueForReuse(CurrentMagazine, *magCnt);
        if (!issue)
            return;
        setMailText(issue->title, issue->body);
        PageControl1->setCurrentWidget(TabSheet2);
    });
}

void TMainForm::R1Click()
{
    const std::optional<int> magCnt = IssueToShow(this, CurrentMagazine, ListView4, historyModel_);
    if (!magCnt)
        return;
    runCommand([&] {
        if (sendRunsFor(*magCnt)) {
            Ui().warning(this, u"この発行は送信中です。送信が終わってから選んでください。"_qs);
            return;
        }
        if (SendServerName().isEmpty()) {
            Ui().warning(this, u"SMTPサーバが設定されていません。"_qs);
            return;
        }
        if (const QString problem = StoredPasswordProblem(); !problem.isEmpty()) {
            Ui().warning(this, problem);
            return;
        }
        const std::optional<ResumeIssue> issue = ReadResumeIssue(*magCnt);
        if (!issue)
            return;
        // Counted with both options on, this is the most a resume could reach, so zero means there
        // is nothing to ask about.
        if (ResumeCount(issue->counts, {true, true}) == 0) {
            Ui().information(this, u"この発行には、送信していないメンバーはいません。"_qs);
            return;
        }
        // Both boxes start unticked, and the answers are read back from this list by position:
        // unknown outcomes first, refused ones second.
        QList<UserInterface::Choice> choices{{IncludeUnknownCaption(issue->counts), false},
                                             {IncludeRefusedCaption(issue->counts), false}};
        const QString question = SendConfirmation::forResume(*issue, std::nullopt).question();
        if (Ui().confirmWithChoices(this, question, choices) != Answer::Yes)
            return;
        const ResumeChoice choice{choices[0].checked, choices[1].checked};
        // Counted again with the user's ticks: if only unknown and refused recipients remain and
        // both boxes stay unticked, the first count was above zero but this one is zero.
        const qint64 count = ResumeCount(issue->counts, choice);
        if (count == 0) {
            Ui().information(this, u"送信するメンバーはいません。"_qs);
            return;
        }
        startSend(SendJob{issue->magIdx, *magCnt, choice}, count);
    });
}

void TMainForm::D4Click()
{
    if (CurrentMagazine == -1)
        return;
    TDateDlg dialog(u"削除日付"_qs, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The date is fixed before the question, so the one the user confirms is the one used for
    // deleting.
    const QDate date = dialog.date();
    if (Ui().confirm(this, DeleteHistoryQuestion(date), Buttons::OkCancel) != Answer::Ok)
        return;
    runCommand([&] {
        WaitCursor wait;
        DeleteHistoryUpTo(CurrentMagazine, date);
    });
}

}  // namespace yorukana
