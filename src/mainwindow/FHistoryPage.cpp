/*
 * Shows the issues of the current magazine, previews the body of the selected one and runs the
 * commands on it. The current magazine is read from the shared MainState whenever it is needed,
 * and the issue number comes from the selected row, so neither is kept as a copy here. Reuse and
 * resumed sends end in signals: this page checks and asks, and whoever is connected does the work.
 * Deleting goes by date and needs no selected row.
 */
#include "mainwindow/FHistoryPage.h"

#include "controls/Application.h"
#include "controls/BlueText.h"
#include "controls/ReportView.h"
#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "history/FHistDlg.h"
#include "history/History.h"
#include "mainwindow/MainState.h"
#include "mainwindow/Magazines.h"
#include "members/FDateDlg.h"
#include "platform/TextFile.h"
#include "sending/DkimKeys.h"
#include "sending/MailThread.h"
#include "sending/RecipientOutcomes.h"
#include "sending/SendChannels.h"
#include "sending/SendConfirmation.h"
#include "store/Preferences.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace yorukana {
namespace {

// Sets the model's width and bounds both loops over the saved widths. The header labels and the
// items made by HistoryItems must match it in number and order.
constexpr int kHistoryColumns = 5;
constexpr int kMagCntRole = Qt::UserRole;

// Builds one row in the order of the header labels. The items are allocated here and belong to the
// model once the row is appended.
QList<QStandardItem*> HistoryItems(const HistoryRow& row)
{
    auto* title = new QStandardItem(row.title);
    // The number is also kept as an integer on the title item, so commands read it back from
    // column 0 without parsing the text shown in the second column.
    title->setData(row.magCnt, kMagCntRole);
    return {title, new QStandardItem(QString::number(row.magCnt)), new QStandardItem(row.addDate),
            new QStandardItem(QString::number(row.sendCnt)), new QStandardItem(row.condition)};
}

// The issue of the selected history row; nullopt when no row is selected.
std::optional<int> SelectedIssue(const QTreeView* list, const QStandardItemModel* model)
{
    // The list allows a single selection, so the first row is the selected one.
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return model->item(rows.first().row(), 0)->data(kMagCntRole).toInt();
}

// The selected issue for the commands that need a current magazine and a selected row;
// nullopt after the warning that one of them is missing.
std::optional<int> IssueToShow(QWidget* parent, int magazine, const QTreeView* list, const QStandardItemModel* model)
{
    // The magazine is checked first: with neither a magazine nor a row, the user gets just the
    // warning about the magazine.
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

// The page keeps a reference to state, which must outlive it. sendRuns is called without a test,
// so it must hold a callable.
THistoryPage::THistoryPage(MainState& state, std::function<bool(int)> sendRuns, QWidget* parent)
    : QWidget(parent), state_(state), sendRuns_(std::move(sendRuns))
{
    setObjectName(u"TabSheet5"_qs);

    historyModel_ = new QStandardItemModel(0, kHistoryColumns, this);
    historyModel_->setHorizontalHeaderLabels({u"件名"_qs, u"発行番号"_qs, u"発行日"_qs, u"発行数"_qs, u"条件"_qs});
    ListView4 = MakeReportView(u"ListView4"_qs, historyModel_, this);
    ListView4->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView4->header()->setMinimumSectionSize(10);
    ListView4->header()->setSectionsClickable(false);
    // A view gets a new selection model when its model is replaced, so this connection holds only
    // while historyModel_ stays set on the list.
    connect(ListView4->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &THistoryPage::ListView4SelectItem);
    Memo2 = new QPlainTextEdit;
    Memo2->setObjectName(u"Memo2"_qs);
    Memo2->setReadOnly(true);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ShowInBlue(Memo2, u"ＭＳ Ｐゴシック"_qs, 13);

    // Created without a parent, like Memo2: the splitter adopts its two panes, and the page adopts
    // the splitter through the layout.
    Splitter3 = new QSplitter(Qt::Vertical);
    Splitter3->setObjectName(u"Splitter3"_qs);
    Splitter3->addWidget(ListView4);
    Splitter3->addWidget(Memo2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter3);

    // Another magazine's issues never stay in view.
    connect(&state_, &MainState::currentMagazineChanged, this, [this](int magIdx) {
        if (magIdx != -1)
            clearHistory();
    });
}

// The preference keys count from 1 while columns count from 0: column 0 reads List4Width1 and
// column 4 reads List4Width5. A width that was not stored leaves the column as it is.
void THistoryPage::applyColumnWidths(const Preferences& p)
{
    for (int column = 0; column < kHistoryColumns; ++column)
        if (const auto v = p.integer(u"List4Width" + QString::number(column + 1)))
            ListView4->header()->resizeSection(column, *v);
}

// Writes the same keys applyColumnWidths reads, so the two must change together.
void THistoryPage::storeColumnWidths(Preferences& p) const
{
    for (int column = 0; column < kHistoryColumns; ++column)
        p.setInteger(u"List4Width" + QString::number(column + 1), ListView4->header()->sectionSize(column));
}

void THistoryPage::clearHistory()
{
    // Removing the rows keeps the column headings, which clear() on the model would drop too.
    historyModel_->removeRows(0, historyModel_->rowCount());
    Memo2->clear();
}

void THistoryPage::loadHistory()
{
    // Emptied before the read, so a read that fails leaves an empty page, not the earlier rows.
    clearHistory();
    RunCommand([this] {
        // The rows live outside the inner block so that the wait cursor covers just the read and
        // they can still be added afterwards.
        std::vector<HistoryRow> rows;
        {
            WaitCursor wait;
            rows = LoadHistory(state_.currentMagazine());
        }
        for (const HistoryRow& row : rows)
            historyModel_->appendRow(HistoryItems(row));
    });
}

// Returns without a warning, unlike the menu commands, because the selection also changes when it
// merely goes away, as when the list is emptied.
void THistoryPage::ListView4SelectItem()
{
    const std::optional<int> magCnt = SelectedIssue(ListView4, historyModel_);
    if (state_.currentMagazine() == -1 || !magCnt)
        return;
    RunCommand([&] {
        if (const std::optional<QString> body = IssueBody(state_.currentMagazine(), *magCnt))
            Memo2->setPlainText(SplitLines(*body).join(u'\n'));
    });
}

void THistoryPage::M1Click()
{
    const std::optional<int> magCnt = IssueToShow(window(), state_.currentMagazine(), ListView4, historyModel_);
    if (!magCnt)
        return;
    RunCommand([&] {
        // Declared outside the block so that the wait cursor is gone before exec(), which does not
        // return until the dialog closes.
        std::unique_ptr<THistDlg> dialog;
        {
            WaitCursor wait;
            dialog = std::make_unique<THistDlg>(state_.currentMagazine(), *magCnt, HistMode::Recipients, QString(),
                                                window());
        }
        dialog->exec();
    });
}

void THistoryPage::E4Click()
{
    const std::optional<int> magCnt = IssueToShow(window(), state_.currentMagazine(), ListView4, historyModel_);
    if (!magCnt)
        return;
    RunCommand([&] {
        const std::optional<IssueText> issue = IssueForReuse(state_.currentMagazine(), *magCnt);
        if (!issue)
            return;
        Q_EMIT issueReused(*issue);
    });
}

// Passes a row of checks, each of which ends the command, before anything is asked. The send
// itself is only requested at the end, with the job and the count for the boxes the user ticked.
void THistoryPage::R1Click()
{
    const std::optional<int> magCnt = IssueToShow(window(), state_.currentMagazine(), ListView4, historyModel_);
    if (!magCnt)
        return;
    RunCommand([&] {
        // Asked before the counts are read, since a send still running for this issue would go on
        // changing who has been reached.
        if (sendRuns_(*magCnt)) {
            Ui().warning(window(), u"この発行は送信中です。送信が終わってから選んでください。"_qs);
            return;
        }
        if (state_.serverSettings().smtpServer.isEmpty()) {
            Ui().warning(window(), u"SMTPサーバが設定されていません。"_qs);
            return;
        }
        if (const QString problem = StoredPasswordProblem(); !problem.isEmpty()) {
            Ui().warning(window(), problem);
            return;
        }
        const std::optional<ResumeIssue> issue = ReadResumeIssue(*magCnt);
        if (!issue)
            return;
        // From here on the magazine number comes from the issue that was read, not from the
        // current selection in MainState, and the job carries the same number.
        if (const QString problem = MagazineSigningProblem(issue->magIdx); !problem.isEmpty()) {
            Ui().warning(window(), problem);
            return;
        }
        // Counts with both optional groups included, the widest choice there is. Zero here means
        // no choice could yield a recipient, so the question is skipped.
        if (ResumeCount(issue->counts, {true, true}) == 0) {
            Ui().information(window(), u"この発行には、送信していないメンバーはいません。"_qs);
            return;
        }
        // Both boxes start unticked and are read back by position below: the first is the unknown
        // group, the second the refused one. Swapping them here would swap the meaning of the
        // choice.
        QList<UserInterface::Choice> choices{{IncludeUnknownCaption(issue->counts), false},
                                             {IncludeRefusedCaption(issue->counts), false}};
        const QString question = SendConfirmation::forResume(*issue, std::nullopt).question();
        if (Ui().confirmWithChoices(window(), question, choices) != Answer::Yes)
            return;
        const ResumeChoice choice{choices[0].checked, choices[1].checked};
        const qint64 count = ResumeCount(issue->counts, choice);
        // Counted again for the actual choice. If the only members left are 3 refused ones, the
        // check above passes, but with that box unticked nobody remains.
        if (count == 0) {
            Ui().information(window(), u"送信するメンバーはいません。"_qs);
            return;
        }
        Q_EMIT sendRequested(SendJob{issue->magIdx, *magCnt, choice}, count);
    });
}

// Asks for a date, then for confirmation naming that date, and deletes only after both are
// accepted.
void THistoryPage::D4Click()
{
    if (state_.currentMagazine() == -1)
        return;
    TDateDlg dialog(u"削除日付"_qs, window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QDate date = dialog.date();
    if (Ui().confirm(window(), DeleteHistoryQuestion(date), Buttons::OkCancel) != Answer::Ok)
        return;
    RunCommand([&] {
        WaitCursor wait;
        DeleteHistoryUpTo(state_.currentMagazine(), date);
    });
}

}  // namespace yorukana
