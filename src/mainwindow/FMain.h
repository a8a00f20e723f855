#pragma once
// The main window: the one window that lives for the whole run. It opens the store at
// start-up, holds the magazine list, the tool bar, the menus and the status bar, puts
// the four pages side by side, draws the send progress and closes everything down in
// order. What the pages share lives in MainState; each page owns its controls and its
// commands.

#include "mainwindow/FHistoryPage.h"
#include "mainwindow/FMailPage.h"
#include "mainwindow/FMemberPage.h"
#include "mainwindow/FSendPage.h"
#include "mainwindow/ListSort.h"
#include "mainwindow/MainState.h"
#include "sending/RecipientOutcomes.h"
#include "store/StoreLock.h"

#include <QDateTime>
#include <QLabel>
#include <QMainWindow>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSplitter;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QTimer;
class QTreeView;

namespace yorukana {

class TMainForm;
class TGetVersion;
class TSchedulePage;
class ScheduleRuns;
class TMailThread;
struct SendJob;

// Status bar panel 3: the progress of the sends running.
class TProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit TProgressPanel(TMainForm* form);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TMainForm* form_;
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Opens the store and applies the preferences. When the store cannot be opened the
    // user is told, nothing else is done and the result is false: the window must then
    // not be shown.
    bool startUp();

    // The state every page shares.
    MainState& state() { return State; }
    const MainState& state() const { return State; }

    // Raised as the window starts a send worker and lowered when the worker's end arrives;
    // set when a worker's end arrives. Window thread only, like every counter here: the
    // workers report by signal.
    int& sendingCount() { return SendingCount; }
    bool& sendFinished() { return SendFinished; }

    int progressTotal() const { return ProgressTotal; }
    int progressDone() const { return ProgressDone; }
    void setProgress(int total, int done);

    // ---- The pages and the window's own lists ----
    QTabWidget* pages() const { return PageControl1; }
    TMemberPage* memberPage() const { return MemberPage; }
    TMailPage* mailPage() const { return MailPage; }
    TSendPage* sendPage() const { return SendPage; }
    THistoryPage* historyPage() const { return HistoryPage; }
    TSchedulePage* schedulePage() const { return SchedulePage; }
    // The list of scheduled sends as this window runs it.
    ScheduleRuns& scheduleRuns() const { return *Schedules; }
    QTreeView* magazineList() const { return ListView1; }
    QStandardItemModel* magazineModel() const { return magazineModel_; }
    TProgressPanel* progressPanel() const { return StatusPanel3; }
    // Panel 1 shows the length of the body being written; 2 and 4 stay empty.
    QString statusText(int panel) const;
    // The text panel of the tool bar: the current magazine's name.
    void setMagazineCaption(const QString& name);
    QString magazineCaption() const;

    // ---- "ファイル(&F)": magazines, backups, settings ----
    void A2Click();
    void E2Click();
    void D2Click();
    void N42Click();
    void B1Click();
    void N46Click();
    void C1Click();
    void X2Click();
    // "メンバー管理(&U)" → "返送メールの処理(&B)...": the current magazine's returned mail;
    // the member list is read again once an apply has run.
    void B2Click();
    // "履歴の表示": the history page in front, which loads it.
    void H1Click();
    // ---- "ヘルプ(&H)" ----
    void Contents1Click();
    void N37Click();
    void S6Click();
    void V1Click();

    // ---- The magazine list ----
    // A row became selected: it makes its magazine the current one.
    void ListView1SelectItem(int row);
    void ListView1ColumnClick(int column);
    // The current magazine's row shows the member list's row count.
    void RefreshMemberCount();

    // A send worker reported recipients handled since its last report.
    void addProgress(int count);
    void refreshProgress();
    // The status bar's line about issues whose send ended before every recipient was
    // tried: at start-up and after each send.
    void refreshUnfinishedNotice();
    QString unfinishedNotice() const;
    // The status bar's line about the last command that ended (a send, a backup, an
    // export, a removal by list); it goes after a while, as its timer runs out.
    void showResult(const QString& line);
    QString resultLine() const;
    QTimer* resultLineTimer() const { return resultTimer_; }

    // ---- Issues the day's sending cap stopped ----
    // The publisher agreed to go on: the rest of the issue is sent when the cap allows,
    // by a timer of this window (and again after each later stop at the cap, without
    // asking). The moment it is due, when one is waiting.
    std::optional<QDateTime> capResumeAt(int magCnt) const;
    // The timer's end: the rest of the issue is sent now (nothing when a send of it runs).
    void capResumeDue(int magCnt);
    // Drops the waiting resume of the issue; a send of it that runs goes on.
    void stopCapResume(int magCnt);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

    // The main window's copy of the server settings.
    void LoadServerSettings();
    // Fills the magazine list, none selected.
    void LoadMagazineList();
    // The columns with no stored width take the width of their heading and rows.
    void fitMagazineColumns();
    // Starts the background update check.
    void StartUpdateCheck();
    // Ends a running update check, or lets it go, before the store closes.
    void stopUpdateCheck();
    // Asks every running send worker to stop at its next recipient row.
    void requestStopSendWorkers();
    // Asks every running send worker to stop, waits until all have ended (without running
    // events: the workers never wait for this thread) and lets them go with whatever they
    // reported and was not yet delivered.
    void stopSendWorkers();

private:
    void buildControls();
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void connectPages();
    void PageControl1Change(int index);

    void LoadPreferences();
    void SavePreferences();
    // Sizes the window so that its outer size is the stored one, once the frame is known.
    void applyWantedOuterSize();
    bool shutDown();

    // The magazine list's rows: number, and the row of a number (-1 when not listed).
    int magazineRowOf(int magIdx) const;
    QStandardItem* magazineItem(int row) const;
    // The magazine's field names and signature; after a store failure (shown) the ones
    // kept so far.
    MagazineFields LoadMagazineFields(int magIdx);
    // Starts the worker of a recorded issue and adds its recipients to the progress.
    void startSend(const SendJob& job, qint64 count);
    // True while a worker this window started sends the issue.
    bool sendRunsFor(int magCnt) const;
    // A worker stopped at the day's cap: asks (once per issue) whether to go on when the
    // cap allows, and sets the timer.
    void offerCapResume(const SendJob& job, const QDateTime& until);

    MainState State;
    HeaderSortState MagazineSort;
    int SendingCount = 0;
    int ProgressTotal = 0;
    int ProgressDone = 0;
    bool SendFinished = false;

    bool started_ = false;
    bool shownOnce_ = false;
    bool closed_ = false;
    std::optional<int> wantedListWidth_;
    std::optional<QSize> wantedOuterSize_;
    // Magazine list columns with no stored width follow their contents as the list is
    // filled: the width last given (-1 before the first), until the publisher sets one.
    std::array<std::optional<int>, 2> fittedMagazineColumns_;

    // Controls, named as the commands refer to them.
    QLabel* Panel1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTreeView* ListView1 = nullptr;
    QStandardItemModel* magazineModel_ = nullptr;
    QTabWidget* PageControl1 = nullptr;
    TMemberPage* MemberPage = nullptr;
    TMailPage* MailPage = nullptr;
    TSendPage* SendPage = nullptr;
    THistoryPage* HistoryPage = nullptr;
    TSchedulePage* SchedulePage = nullptr;
    // Runs the list of scheduled sends while the window is open; made before the pages.
    ScheduleRuns* Schedules = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QLabel* StatusPanel2 = nullptr;
    TProgressPanel* StatusPanel3 = nullptr;
    QLabel* StatusPanel4 = nullptr;
    QLabel* StatusNotice = nullptr;
    QLabel* StatusResult = nullptr;
    QTimer* resultTimer_ = nullptr;

    // The background work this window started; each goes with the window at the latest,
    // so nothing it reported reaches a window that is gone.
    std::vector<std::unique_ptr<TMailThread>> SendWorkers;
    // The job lock each running worker was started under, taken on this thread before
    // the worker starts and given up when its end arrives (store/StoreLock.h).
    std::map<const TMailThread*, std::unique_ptr<StoreJobLock>> SendLocks;
    // Held for the window's whole run: no second desktop program opens this store, and
    // no command-line restore replaces it under the window.
    std::unique_ptr<StoreOwnerLock> OwnerLock;
    std::unique_ptr<TGetVersion> UpdateCheck;
    struct CapResume {
        int magIdx = 0;
        ResumeChoice choice;
        QDateTime at;
        QTimer* timer = nullptr;  // owned by the window
    };
    std::map<int, CapResume> CapResumes;  // by issue number
};

}  // namespace yorukana
