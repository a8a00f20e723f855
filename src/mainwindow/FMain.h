#pragma once
// The main window: the one window that lives for the whole run. It opens the store at
// start-up, holds the state every command shares, draws the send progress and closes
// everything down in order.

#include "mainwindow/ListSort.h"
#include "sending/ServerSettings.h"
#include "store/Preferences.h"

#include <QLabel>
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QPlainTextEdit;
class QSplitter;
class QStandardItemModel;
class QTabWidget;
class QTreeView;
class QStandardItem;

namespace yorukana {

class FindDialog;
class MemberListModel;
class TEditorPanel;
class TextDropTarget;
class TMainForm;
class TGetVersion;
class TMailThread;
class TSendPage;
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

// How long the window's store work waits for another writer (a send worker's post-send
// updates) before it ends with the store's "locked" text instead of waiting for minutes.
inline constexpr int kWindowBusyTimeoutMs = 10 * 1000;

// The last condition confirmed in the condition editor, as shown and as SQL.
struct FreeCondition {
    QString display;
    QString sql;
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

    // ---- State shared by the commands of every page ----
    int currentMagazine() const { return CurrentMagazine; }
    void setCurrentMagazine(int magIdx) { CurrentMagazine = magIdx; }
    const QStringList& fieldNames() const { return FieldNames; }
    void setFieldNames(const QStringList& names) { FieldNames = names; }
    const QString& currentSign() const { return CurrentSign; }
    void setCurrentSign(const QString& sign) { CurrentSign = sign; }
    const QList<MemberColumn>& memberColumns() const { return MemberColumns; }
    // Which head of the magazine list and of the member list shows an arrow.
    const HeaderSortState& magazineSort() const { return MagazineSort; }
    const HeaderSortState& memberSort() const { return MemberSort; }
    const FreeCondition& freeCondition() const { return Condition; }
    void setFreeCondition(const FreeCondition& condition) { Condition = condition; }
    // The condition editor over the kept free condition and FieldNames; OK replaces the
    // kept condition (an empty memo clears it). True after OK.
    bool EditFreeCondition();
    int columnSize() const { return ColumnSize; }
    // The SMTP and POP settings, read at start-up and after the connection dialog's OK.
    const ServerSettings& serverSettings() const { return Settings; }
    void setColumnSize(int width) { ColumnSize = width; }

    // Raised as the window starts a send worker and lowered when the worker's end arrives;
    // set when a worker's end arrives. Window thread only, like every counter here: the
    // workers report by signal.
    int& sendingCount() { return SendingCount; }
    bool& sendFinished() { return SendFinished; }

    int progressTotal() const { return ProgressTotal; }
    int progressDone() const { return ProgressDone; }
    void setProgress(int total, int done);

    // ---- Controls later work fills ----
    QTreeView* magazineList() const { return ListView1; }
    QStandardItemModel* magazineModel() const { return magazineModel_; }
    QTreeView* memberList() const { return ListView2; }
    MemberListModel* memberModel() const { return memberModel_; }
    QTreeView* historyList() const { return ListView4; }
    QStandardItemModel* historyModel() const { return historyModel_; }
    QPlainTextEdit* historyPreview() const { return Memo2; }
    QTabWidget* pages() const { return PageControl1; }
    QWidget* memberPage() const { return TabSheet1; }
    QWidget* mailPage() const { return TabSheet2; }
    QWidget* sendPage() const { return TabSheet3; }
    QWidget* historyPage() const { return TabSheet5; }
    QMenu* memberPopup() const { return PopupMenu1; }
    TSendPage* sendPageControls() const { return SendPage; }
    FindDialog* findDialog() const { return FindDialog1; }  // null until first opened
    TProgressPanel* progressPanel() const { return StatusPanel3; }
    // Panel 1 shows the length of the body being written; 2 and 4 stay empty.
    void setStatusText(int panel, const QString& text);
    QString statusText(int panel) const;
    // The text panel of the tool bar: the current magazine's name.
    void setMagazineCaption(const QString& name);
    QString magazineCaption() const;

    // ---- The mail page: the issue being written ----
    QLineEdit* subjectEdit() const { return Edit1; }
    QPlainTextEdit* bodyEditor() const;
    QComboBox* insertionList() const { return ComboBox1; }
    TEditorPanel* editorPanel() const { return Panel2; }
    QString mailSubject() const;
    // The body with CR LF line ends.
    QString mailBody() const;
    // Replaces subject and body (an old issue put back for reuse).
    void setMail(const QString& subject, const QString& body);

public Q_SLOTS:
    // ---- "ファイル(&F)" ----
    void A2Click();
    void E2Click();
    void D2Click();
    void N34Click();
    void N42Click();
    void I1Click();
    void M3Click();
    void X1Click();
    void N39Click();
    void B1Click();
    void N46Click();
    void K1Click();
    void C1Click();
    void X2Click();
    // ---- "メンバー管理(&U)" and the member list's pop-up menu ----
    void A1Click();
    void E3Click();
    void yu1Click();
    void C4Click();
    void A4Click();   // tag 1-3: flag on; 11-13: flag off
    void N15Click();  // tag 1-2: counter
    void N16Click();  // tag 1-2: date
    void OFF11Click(); // tag 1-7: the field reset for all members
    void S2Click();
    void U2Click();
    void Find1Click();
    void O1Click();
    void N45Click();
    // ---- "履歴(&I)" and the history tool button ----
    void M1Click();
    void E4Click();
    void R1Click();  // "未送信分を送信...": the selected issue to those not reached yet
    void D4Click();
    void H1Click();
    // ---- The mail page ----
    void Button3Click();
    void RichEdit1Change();
    // A row of the history list became selected: its body in the preview.
    void ListView4SelectItem();
    // ---- "ヘルプ(&H)" ----
    void Contents1Click();
    void N37Click();
    void S6Click();
    void V1Click();

    // ---- The "メール送信" page ----
    void RadioGroup3Click();
    void RadioButton1Click();  // both date kind buttons
    void Button1Click();       // "メール送信"
    void Button2Click();       // "詳細設定..."
    void Button4Click();       // "対象者表示..."

    // ---- The magazine list ----
    // A row became selected: it makes its magazine the current one.
    void ListView1SelectItem(int row);
    void ListView1ColumnClick(int column);
    // The current magazine's row shows the member list's row count.
    void RefreshMemberCount();

    // ---- The member list ----
    // All members of the magazine again, in the store's order.
    void FillMemberList(int magIdx);
    void ListView2ColumnClick(int column);

    // A send worker reported recipients handled since its last report.
    void addProgress(int count);
    void refreshProgress();
    // The status bar's line about issues whose send ended before every recipient was
    // tried: at start-up and after each send.
    void refreshUnfinishedNotice();
    QString unfinishedNotice() const;
    // Text dropped on the member list is kept, and handleDroppedText queued.
    void OleDropTarget1Drop(const QString& text);
    // Queued by the drop: opens the member dialog for the kept text.
    void handleDroppedText();
    // "次を検索" of the find dialog.
    void FindDialog1Find();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // ---- Steps later work fills in ----
    // Mail page: editor and subject emptied, insertion list filled.
    void prepareMailPage();
    // Send page: first condition, today's date, date kind "年月日".
    void prepareSendPage();
    // The editor's ruler and width for ColumnSize and the window's width.
    void applyDisplayWidth();
    // The main window's copy of the server settings.
    void LoadServerSettings();
    // Fills the magazine list, none selected.
    void LoadMagazineList();
    // The member list's columns from the current magazine's column order; none while no
    // magazine is current. The member list work builds the columns here and applies the
    // "List2Width" + k widths.
    void BuildMemberColumns();
    // Mail page: subject and body replaced without asking, to send an old issue again.
    void setMailText(const QString& subject, const QString& body);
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
    void buildMailPage();
    // Puts text in at the editor's caret (before a selection, which stays).
    void insertIntoBody(const QString& text, bool caretBehind);
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    // A handler of a menu item or tool button, with its name for the menu table.
    struct Handler {
        void (TMainForm::*slot)();
        const char* name;
    };
    QAction* addItem(QMenu* menu, const QString& caption, const char* name, Handler handler, int tag = 0,
                     const QKeySequence& shortcut = {});
    void connectHandler(QAction* action, Handler handler);
    // The tag of the menu item whose handler is running; 0 when called otherwise.
    int senderTag() const;
    int activeTag_ = 0;
    void PageControl1Change(int index);
    // Empties the history list and its preview.
    void clearHistoryPage();

    void LoadPreferences();
    void SavePreferences();
    bool shutDown();

    // Runs one command's store work; a store error ends it with the store's text.
    void runCommand(const std::function<void()>& work);
    // The magazine list's rows: number, and the row of a number (-1 when not listed).
    int magazineRowOf(int magIdx) const;
    QStandardItem* magazineItem(int row) const;
    void LoadMagazineFields(int magIdx);
    void storeMemberColumnWidths();
    // The member list's selected rows from the top; the first is the "selected member".
    QList<int> selectedMemberRows() const;
    // After a change to these members: their rows as the store holds them, and the count.
    void rereadMemberRows(const QList<int>& userIdxs);
    void ListView2KeyDown(int key);
    // The send page's checks, its post-send captions, and what it reads of the mail page.
    bool checkSend(bool forSending);
    // Starts the worker of a recorded issue and adds its recipients to the progress.
    void startSend(const SendJob& job, qint64 count);
    // True while a worker this window started sends the issue.
    bool sendRunsFor(int magCnt) const;
    void applySendCaptions(const QStringList& captions);
    QString SendServerName() const;

    // State (names shared with every part of the program).
    int CurrentMagazine = -1;
    QStringList FieldNames;
    QString CurrentSign;
    QList<MemberColumn> MemberColumns;
    HeaderSortState MagazineSort;
    HeaderSortState MemberSort;
    int SendingCount = 0;
    int ProgressTotal = 0;
    int ProgressDone = 0;
    bool SendFinished = false;
    FreeCondition Condition;
    int ColumnSize = 40;
    ServerSettings Settings;
    QString PendingDropText;

    bool started_ = false;
    bool shownOnce_ = false;
    bool closed_ = false;
    std::optional<int> wantedListWidth_;
    std::optional<QSize> wantedOuterSize_;

    // Controls, named as the commands refer to them.
    QLabel* Panel1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTreeView* ListView1 = nullptr;
    QStandardItemModel* magazineModel_ = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet5 = nullptr;
    QTreeView* ListView2 = nullptr;
    MemberListModel* memberModel_ = nullptr;
    QSplitter* Splitter3 = nullptr;
    QTreeView* ListView4 = nullptr;
    QStandardItemModel* historyModel_ = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button3 = nullptr;
    TEditorPanel* Panel2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    TextDropTarget* OleDropTarget1 = nullptr;
    FindDialog* FindDialog1 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QLabel* StatusPanel2 = nullptr;
    TProgressPanel* StatusPanel3 = nullptr;
    QLabel* StatusPanel4 = nullptr;
    QLabel* StatusNotice = nullptr;
    TSendPage* SendPage = nullptr;

    // The background work this window started; each goes with the window at the latest,
    // so nothing it reported reaches a window that is gone.
    std::vector<std::unique_ptr<TMailThread>> SendWorkers;
    std::unique_ptr<TGetVersion> UpdateCheck;
};

}  // namespace yorukana
