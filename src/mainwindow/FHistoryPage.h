#pragma once
// The "履歴" page of the main window and the "履歴(&I)" menu: the current magazine's
// issues with the preview of the selected one, its recipients, reuse, the send to those
// not reached yet, and pruning.

#include "history/History.h"

#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QSplitter;
class QStandardItemModel;
class QTreeView;

namespace yorukana {

class MainState;
class Preferences;
struct SendJob;

class THistoryPage : public QWidget {
    Q_OBJECT
public:
    // sendRuns tells whether a send of the window's runs for an issue (MagCnt).
    THistoryPage(MainState& state, std::function<bool(int magCnt)> sendRuns, QWidget* parent = nullptr);

    QTreeView* list() const { return ListView4; }
    QStandardItemModel* model() const { return historyModel_; }
    QPlainTextEdit* preview() const { return Memo2; }

    // The current magazine's issues, read anew.
    void loadHistory();
    // Empties the list and its preview.
    void clearHistory();
    void applyColumnWidths(const Preferences& preferences);
    void storeColumnWidths(Preferences& preferences) const;

    void M1Click();
    void E4Click();
    void R1Click();  // "未送信分を送信...": the selected issue to those not reached yet
    void D4Click();
    // A row became selected: its body in the preview.
    void ListView4SelectItem();

Q_SIGNALS:
    // "編集(&E)": the issue's subject and body go to the mail page.
    void issueReused(const yorukana::IssueText& issue);
    // A resumed send is to start for count recipients.
    void sendRequested(const SendJob& job, qint64 count);

private:
    MainState& state_;
    std::function<bool(int)> sendRuns_;
    QSplitter* Splitter3 = nullptr;
    QTreeView* ListView4 = nullptr;
    QStandardItemModel* historyModel_ = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
};

}  // namespace yorukana
