/*
 * Puts the main window together from its pages and carries events between them, the store, the
 * send workers and the schedule list. Choosing a row in the magazine list loads that magazine's
 * fields into State, which the pages follow. A send arrives as a job from a page, runs in a worker
 * with its own lock, and reports back through signals that move the shared progress counters and
 * the status bar. startUp has to succeed before the first show loads the list. Closing first asks,
 * then stops the workers, and only after that releases the owner lock and closes the store.
 */
#include "mainwindow/FMain.h"

#include "controls/Application.h"
#include "controls/HandlerAction.h"
#include "controls/ListIcons.h"
#include "controls/ReportView.h"
#include "controls/ToolIcons.h"
#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "mainwindow/FHistoryPage.h"
#include "mainwindow/FMagzineDlg.h"
#include "mainwindow/FMailPage.h"
#include "mainwindow/FMemberPage.h"
#include "mainwindow/FSchedulePage.h"
#include "mainwindow/FSendPage.h"
#include "mainwindow/FVerDlg.h"
#include "mainwindow/Magazines.h"
#include "mainwindow/MemberList.h"
#include "mainwindow/Progress.h"
#include "platform/Folders.h"
#include "platform/Manual.h"
#include "platform/ProgramVersion.h"
#include "sending/FConnDlg.h"
#include "sending/FScanDlg.h"
#include "sending/MailThread.h"
#include "sending/RecipientOutcomes.h"
#include "sending/ScheduleRuns.h"
#include "sending/SendChannels.h"
#include "sending/SendPacing.h"
#include "sending/ServerSettings.h"
#include "store/Backup.h"
#include "store/Installation.h"
#include "store/Schedules.h"
#include "store/Store.h"
#include "update/UGetVersion.h"
#include "update/UpdateCheck.h"
#include "update/UpdateRows.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace yorukana {

namespace {

constexpr int kDefaultListWidth = 177;
constexpr int kMagIdxRole = Qt::UserRole;
// Long enough to be read after looking away from the screen, short enough that the line
// is not taken for the state of things an hour later.
constexpr int kResultLineMs = 60 * 1000;

// The magazine's index sits on the name item alone, so look-ups read column 0. appendRow hands
// both items to the model, which owns them from then on.
QList<QStandardItem*> MagazineRow(const MagazineListRow& row)
{
    auto* name = new QStandardItem(MakeListIcon(ListIcon::Magazine), row.name);
    name->setData(row.magIdx, kMagIdxRole);
    auto* count = new QStandardItem(QString::number(row.memberCount));
    return {name, count};
}

QLabel* MakeStatusPanel(const QString& name, int width)
{
    auto* panel = new QLabel;
    panel->setObjectName(name);
    panel->setFixedWidth(width);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return panel;
}

}  // namespace

// ---- Progress panel ----

TProgressPanel::TProgressPanel(TMainForm* form) : form_(form)
{
    setObjectName(u"StatusPanel3"_qs);
    setFixedWidth(300);
}

// Draws nothing while no send is counted. Otherwise a 15-pixel block at the left shows the state,
// blue until sendFinished() holds and the button colour after that, and the bar is painted over it
// when a total is known.
void TProgressPanel::paintEvent(QPaintEvent*)
{
    if (form_->sendingCount() == 0)
        return;
    QPainter p(this);
    const QRect r = rect();
    const QColor blue(0, 0, 255);
    const int barTop = r.top() + 2;
    const int barHeight = r.height() - 2;
    p.fillRect(QRect(r.left(), barTop, 15, barHeight), form_->sendFinished() ? palette().color(QPalette::Button) : blue);

    const int total = form_->progressTotal();
    // Without a total there is no share to work out, so the block alone stays.
    if (total == 0)
        return;
    const int done = form_->progressDone();
    const QRect bar(r.left(), barTop, ProgressBarWidth(r.width(), done, total), barHeight);
    p.fillRect(bar, blue);
    const QString text = ProgressText(done, total);
    const int textWidth = fontMetrics().horizontalAdvance(text);
    const QRect textBox(ProgressTextLeft(r.left(), r.width(), textWidth), r.top() + 4, textWidth, fontMetrics().height());
    // The text reads at every fill: the palette's text colour over the panel, its
    // highlighted-text colour over the bar, split where the bar ends.
    const QRect overBar(r.left(), r.top(), bar.width(), r.height());
    p.setClipRect(overBar);
    p.setPen(palette().color(QPalette::HighlightedText));
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, text);
    // QRect::right() is the last pixel inside, so the second clip starts one further. With a panel
    // 300 wide and a bar of 120, the first clip covers 0 to 119 and the second 120 to 299; no
    // pixel of the text is drawn in both colours.
    p.setClipRect(QRect(overBar.right() + 1, r.top(), r.width() - bar.width(), r.height()));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, text);
}

// ---- Construction ----

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(u"MainForm"_qs);
    setWindowTitle(u"ヨルカナ"_qs);
    // Order matters: the tool bar and menus bind handlers to pages that buildControls makes, and
    // connectPages also needs the status bar's labels.
    buildControls();
    buildToolBar();
    buildMenus();
    buildStatusBar();
    connectPages();
    wantedListWidth_ = kDefaultListWidth;
}

TMainForm::~TMainForm()
{
    // A window that goes without closing (a failed start-up, a test) still ends its work
    // first, while every member the work's handlers touch is whole. Nothing it reported
    // and was not delivered is delivered now: it goes with the workers.
    stopSendWorkers();
    UpdateCheck.reset();
}

void TMainForm::buildControls()
{
    magazineModel_ = new QStandardItemModel(0, 2, this);
    magazineModel_->setHorizontalHeaderLabels({u"マガジン名"_qs, u"参加人数"_qs});
    ListView1 = MakeReportView(u"ListView1"_qs, magazineModel_, this);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setSortIndicatorShown(true);
    ListView1->header()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // The selection passed in lists just the newly chosen rows. A change that only
                // deselects passes by, so the current magazine stays as it is.
                if (!selected.indexes().isEmpty())
                    ListView1SelectItem(selected.indexes().first().row());
            });
    connect(ListView1, &QAbstractItemView::doubleClicked, this, &TMainForm::E2Click);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, &TMainForm::ListView1ColumnClick);

    MemberPage = new TMemberPage(State);
    MailPage = new TMailPage(State);
    // The send page is given the mail page by reference, and the schedule page below is given
    // Schedules, so each of those is made first.
    SendPage = new TSendPage(State, *MailPage);
    HistoryPage = new THistoryPage(State, [this](int magCnt) { return sendRunsFor(magCnt); });
    Schedules = new ScheduleRuns(this);
    SchedulePage = new TSchedulePage(*Schedules);

    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(u"PageControl1"_qs);
    PageControl1->addTab(MemberPage, u"メンバー管理"_qs);
    PageControl1->addTab(MailPage, u"メール"_qs);
    PageControl1->addTab(SendPage, u"メール送信"_qs);
    PageControl1->addTab(HistoryPage, u"履歴"_qs);
    PageControl1->addTab(SchedulePage, u"予約"_qs);
    // Connected after the tabs are in, because QTabWidget already reports a current page when its
    // first tab is added.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TMainForm::PageControl1Change);

    Splitter1 = new QSplitter(Qt::Horizontal);
    Splitter1->setObjectName(u"Splitter1"_qs);
    Splitter1->addWidget(ListView1);
    Splitter1->addWidget(PageControl1);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setCollapsible(1, false);
    setCentralWidget(Splitter1);
}

// What the pages ask of the window, and what one page's command means for another.
void TMainForm::connectPages()
{
    connect(MemberPage, &TMemberPage::frontRequested, this, [this] { PageControl1->setCurrentWidget(MemberPage); });
    connect(MailPage, &TMailPage::frontRequested, this, [this] { PageControl1->setCurrentWidget(MailPage); });
    connect(SendPage, &TSendPage::frontRequested, this, [this] { PageControl1->setCurrentWidget(SendPage); });
    connect(MemberPage, &TMemberPage::memberCountChanged, this, &TMainForm::RefreshMemberCount);
    connect(MemberPage, &TMemberPage::resultReported, this, &TMainForm::showResult);
    connect(MailPage, &TMailPage::bodyLengthChanged, StatusPanel1, &QLabel::setText);
    connect(HistoryPage, &THistoryPage::issueReused, this, [this](const IssueText& issue) {
        // Reuse of an old issue: its subject, body and HTML part replace the mail page's
        // without asking.
        MailPage->setMail(issue.title, issue.body, issue.html);
        PageControl1->setCurrentWidget(MailPage);
    });
    connect(HistoryPage, &THistoryPage::sendRequested, this, &TMainForm::startSend);
    // A proof copy is made for the member selected on the member page.
    SendPage->setChosenMember([this] { return MemberPage->selectedMember(); });
    // The preview of the HTML part shows the members the send's condition selects.
    MailPage->setTargetClause([this] { return SendPage->targetClause(); });
    connect(SendPage, &TSendPage::issueRecorded, this, [this](const SendJob& job, qint64 count) {
        MemberPage->FillMemberList(State.currentMagazine());
        startSend(job, count);
    });
    connect(SendPage, &TSendPage::issueScheduled, this, [this](int id, const QDateTime& at) {
        Schedules->listChanged();
        showResult(u"予約 "_qs + QString::number(id) + u": " + at.toLocalTime().toString(u"yyyy/MM/dd HH:mm"_qs)
                   + u" に送信します (「予約」ページ)");
    });
    // The list's runs: their progress joins the sends', their lines and waits the status bar's.
    connect(Schedules, &ScheduleRuns::started, this, [this](qint64 members) {
        // Equal counters mean the earlier runs are done, so the bar starts over; otherwise the new
        // members join the running total. From 100 of 100, a run of 50 gives 0 of 50; from 40 of
        // 100 it gives 40 of 150.
        if (ProgressDone == ProgressTotal)
            ProgressTotal = ProgressDone = 0;
        ProgressTotal += int(members);
        refreshProgress();
    });
    connect(Schedules, &ScheduleRuns::progress, this, [this](int handled) {
        addProgress(handled);
        refreshProgress();
    });
    connect(Schedules, &ScheduleRuns::line, this, &TMainForm::showResult);
    connect(Schedules, &ScheduleRuns::notice, this, [this](const QString& text) {
        // An empty text does not blank the line: the unfinished issues' notice comes back.
        if (text.isEmpty())
            refreshUnfinishedNotice();
        else
            StatusNotice->setText(text);
    });
    connect(Schedules, &ScheduleRuns::problem, this, [this](const QString& text) { Ui().error(this, text); });
    connect(Schedules, &ScheduleRuns::changed, this, &TMainForm::refreshUnfinishedNotice);
}

void TMainForm::buildToolBar()
{
    auto* bar = new QToolBar(u"ToolBar1"_qs, this);
    bar->setObjectName(u"ToolBar1"_qs);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, bar);

    struct Button {
        ToolIcon icon;
        const char16_t* hint;
        Handler handler;
    };
    const Button buttons[] = {
        {ToolIcon::NewMail, u"新規メール", HANDLER(MailPage, N34Click)},
        {ToolIcon::AddMember, u"メンバーの追加", HANDLER(MemberPage, A1Click)},
        {ToolIcon::EditMember, u"メンバーの修正", HANDLER(MemberPage, E3Click)},
        {ToolIcon::History, u"履歴の表示", HANDLER(this, H1Click)},
        {ToolIcon::FindAddress, u"アドレスを検索", HANDLER(MemberPage, Find1Click)},
        {ToolIcon::HomePage, u"ホームページ表示", HANDLER(MemberPage, U2Click)},
    };
    int number = 0;
    for (const Button& b : buttons) {
        const QString hint = QString::fromUtf16(b.hint);
        auto* action = bar->addAction(MakeToolIcon(b.icon), hint);
        action->setToolTip(hint);
        // Names run from ToolButton1 to ToolButton6 in table order, so a button put in the middle
        // renames those behind it.
        action->setObjectName(u"ToolButton" + QString::number(++number));
        BindHandler(action, b.handler);
    }

    Panel1 = new QLabel;
    Panel1->setObjectName(u"Panel1"_qs);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setMinimumWidth(240);
    Panel1->setContentsMargins(6, 0, 6, 0);
    bar->addSeparator();
    bar->addWidget(Panel1);
}

void TMainForm::buildMenus()
{
    TMemberPage* members = MemberPage;
    TMailPage* mail = MailPage;
    THistoryPage* history = HistoryPage;

    QMenu* file = menuBar()->addMenu(u"ファイル(&F)"_qs);
    file->setObjectName(u"File1"_qs);
    AddHandlerItem(file, u"マガジン追加(&A)..."_qs, "A2", HANDLER(this, A2Click));
    AddHandlerItem(file, u"マガジン修正(&E)..."_qs, "E2", HANDLER(this, E2Click));
    AddHandlerItem(file, u"マガジン削除(&D)"_qs, "D2", HANDLER(this, D2Click));
    file->addSeparator();
    AddHandlerItem(file, u"新規メール(&N)"_qs, "N34", HANDLER(mail, N34Click));
    file->addSeparator();
    AddHandlerItem(file, u"エラーログの表示(&L)"_qs, "N42", HANDLER(this, N42Click));
    AddHandlerItem(file, u"インポート(&I)..."_qs, "I1", HANDLER(members, I1Click));
    AddHandlerItem(file, u"インポートログの表示(&M)"_qs, "M3", HANDLER(members, M3Click));
    AddHandlerItem(file, u"エクスポート(&O)..."_qs, "X1", HANDLER(members, X1Click));
    file->addSeparator();
    AddHandlerItem(file, u"ユーザの削除・一括処理(&R)..."_qs, "N39", HANDLER(members, N39Click));
    AddHandlerItem(file, u"バックアップ(&B)..."_qs, "B1", HANDLER(this, B1Click));
    AddHandlerItem(file, u"バックアップからの復元(&Y)..."_qs, "N46", HANDLER(this, N46Click));
    file->addSeparator();
    AddHandlerItem(file, u"表示桁数設定(&K)..."_qs, "K1", HANDLER(mail, K1Click));
    AddHandlerItem(file, u"接続情報(&C)"_qs, "C1", HANDLER(this, C1Click));
    file->addSeparator();
    AddHandlerItem(file, u"終了(&X)"_qs, "X2", HANDLER(this, X2Click));

    QMenu* member = menuBar()->addMenu(u"メンバー管理(&U)"_qs);
    member->setObjectName(u"Member1"_qs);
    AddHandlerItem(member, u"メンバー追加(&A)..."_qs, "A1", HANDLER(members, A1Click));
    AddHandlerItem(member, u"メンバー修正(&E)..."_qs, "E3", HANDLER(members, E3Click));
    AddHandlerItem(member, u"メンバー削除(&D)"_qs, "yu1", HANDLER(members, yu1Click));
    AddHandlerItem(member, u"アドレスチェック(&C)"_qs, "C4", HANDLER(members, C4Click));
    member->addSeparator();
    QMenu* change = AddSubmenu(member, u"フラグの変更(&M)"_qs, u"FlagChangeMenu"_qs);
    QMenu* flagOn = AddSubmenu(change, u"フラグを ON (&Y)"_qs, u"FlagOnMenu"_qs);
    // The items of both submenus share one handler and differ in the last argument: 1 to 3 for
    // switching a flag on, 11 to 13 for switching it off.
    AddHandlerItem(flagOn, u"フラグ１ (&1)"_qs, "A4", HANDLER(members, A4Click), 1);
    AddHandlerItem(flagOn, u"フラグ２ (&2)"_qs, "FlagOn2", HANDLER(members, A4Click), 2);
    AddHandlerItem(flagOn, u"フラグ３ (&3)"_qs, "FlagOn3", HANDLER(members, A4Click), 3);
    QMenu* flagOff = AddSubmenu(change, u"フラグをOFF (&Z)"_qs, u"FlagOffMenu"_qs);
    AddHandlerItem(flagOff, u"フラグ１ (&1)"_qs, "FlagOff1", HANDLER(members, A4Click), 11);
    AddHandlerItem(flagOff, u"フラグ２ (&2)"_qs, "FlagOff2", HANDLER(members, A4Click), 12);
    AddHandlerItem(flagOff, u"フラグ３ (&3)"_qs, "FlagOff3", HANDLER(members, A4Click), 13);
    QMenu* counter = AddSubmenu(change, u"カウンタ値の変更(&C)"_qs, u"CounterMenu"_qs);
    AddHandlerItem(counter, u"カウンタ１ (&1)..."_qs, "N15", HANDLER(members, N15Click), 1);
    AddHandlerItem(counter, u"カウンタ２ (&2)..."_qs, "Counter2", HANDLER(members, N15Click), 2);
    QMenu* date = AddSubmenu(change, u"日付の変更(&D)"_qs, u"DateMenu"_qs);
    AddHandlerItem(date, u"日付１ (&1)..."_qs, "N16", HANDLER(members, N16Click), 1);
    AddHandlerItem(date, u"日付２ (&2)..."_qs, "Date2", HANDLER(members, N16Click), 2);
    QMenu* reset = AddSubmenu(member, u"フラグのリセット(&T)"_qs, u"ResetMenu"_qs);
    // Again one handler, with 1 to 3 for the flags, 4 and 5 for the counters, 6 and 7 for the
    // dates; a new item needs a number of its own.
    AddHandlerItem(reset, u"フラグ１をOFF(&1)"_qs, "OFF11", HANDLER(members, OFF11Click), 1);
    AddHandlerItem(reset, u"フラグ２をOFF(&2)"_qs, "Reset2", HANDLER(members, OFF11Click), 2);
    AddHandlerItem(reset, u"フラグ３をOFF(&3)"_qs, "Reset3", HANDLER(members, OFF11Click), 3);
    reset->addSeparator();
    AddHandlerItem(reset, u"カウンタ１をゼロ (&4)"_qs, "Reset4", HANDLER(members, OFF11Click), 4);
    AddHandlerItem(reset, u"カウンタ２をゼロ (&5)"_qs, "Reset5", HANDLER(members, OFF11Click), 5);
    reset->addSeparator();
    AddHandlerItem(reset, u"日付１をセット (&6)..."_qs, "Reset6", HANDLER(members, OFF11Click), 6);
    AddHandlerItem(reset, u"日付２をセット (&7)..."_qs, "Reset7", HANDLER(members, OFF11Click), 7);
    member->addSeparator();
    AddHandlerItem(member, u"休止、再開(&S)"_qs, "S2", HANDLER(members, S2Click));
    AddHandlerItem(member, u"返送メールの処理(&B)..."_qs, "B2", HANDLER(this, B2Click));
    AddHandlerItem(member, u"ホームページ表示(&U)"_qs, "U2", HANDLER(members, U2Click));
    member->addSeparator();
    AddHandlerItem(member, u"メールアドレス検索(&F)..."_qs, "Find1", HANDLER(members, Find1Click));
    member->addSeparator();
    AddHandlerItem(member, u"表示設定(&O)..."_qs, "O1", HANDLER(members, O1Click));
    member->addSeparator();
    AddHandlerItem(member, u"最新の情報に更新"_qs, "N45", HANDLER(members, N45Click), 0, QKeySequence(Qt::Key_F5));

    QMenu* issues = menuBar()->addMenu(u"履歴(&I)"_qs);
    issues->setObjectName(u"History1"_qs);
    AddHandlerItem(issues, u"送信者の表示(&S)..."_qs, "S1", HANDLER(history, M1Click), 1);
    AddHandlerItem(issues, u"編集(&E)"_qs, "E4", HANDLER(history, E4Click));
    AddHandlerItem(issues, u"未送信分を送信(&R)..."_qs, "R1", HANDLER(history, R1Click));
    issues->addSeparator();
    AddHandlerItem(issues, u"履歴の削除(&D)..."_qs, "D4", HANDLER(history, D4Click));

    QMenu* help = menuBar()->addMenu(u"ヘルプ(&H)"_qs);
    help->setObjectName(u"Help1"_qs);
    AddHandlerItem(help, u"目次(&I)"_qs, "Contents1", HANDLER(this, Contents1Click));
    help->addSeparator();
    AddHandlerItem(help, u"ヨルカナの最新情報(&N)"_qs, "N37", HANDLER(this, N37Click));
    AddHandlerItem(help, u"クエンリトのホームページ(&S)"_qs, "S6", HANDLER(this, S6Click));
    help->addSeparator();
    AddHandlerItem(help, u"バージョン(&V)..."_qs, "V1", HANDLER(this, V1Click));
}

void TMainForm::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(u"StatusBar1"_qs);
    StatusPanel1 = MakeStatusPanel(u"StatusPanel1"_qs, 80);
    StatusPanel2 = MakeStatusPanel(u"StatusPanel2"_qs, 80);
    StatusPanel3 = new TProgressPanel(this);
    StatusPanel4 = MakeStatusPanel(u"StatusPanel4"_qs, 50);
    bar->addWidget(StatusPanel1);
    bar->addWidget(StatusPanel2);
    bar->addWidget(StatusPanel3);
    bar->addWidget(StatusPanel4);
    StatusResult = new QLabel;
    StatusResult->setObjectName(u"StatusResult"_qs);
    StatusResult->setTextFormat(Qt::PlainText);
    // This label and StatusNotice have the same stretch, so they share the width the fixed panels
    // leave. The result line goes out by its timer; the notice has none and stays until something
    // replaces it.
    bar->addWidget(StatusResult, 1);
    resultTimer_ = new QTimer(this);
    resultTimer_->setSingleShot(true);
    resultTimer_->setInterval(kResultLineMs);
    connect(resultTimer_, &QTimer::timeout, StatusResult, &QLabel::clear);
    StatusNotice = new QLabel;
    StatusNotice->setObjectName(u"StatusNotice"_qs);
    StatusNotice->setTextFormat(Qt::PlainText);
    bar->addWidget(StatusNotice, 1);
}

// Starting a running timer begins its minute afresh, so a second line is not cut short by the
// first one's time. The tool tip holds the whole line when the label has no room for it.
void TMainForm::showResult(const QString& line)
{
    StatusResult->setText(line);
    StatusResult->setToolTip(line);
    resultTimer_->start();
}

QString TMainForm::resultLine() const
{
    return StatusResult->text();
}

// ---- Start-up and shutdown ----

bool TMainForm::startUp()
{
    EnsureFolder(DocumentsFolder());
    // DataFolder follows the folder overrides; nothing to make before the store opens.

    State.reset();
    MagazineSort.reset();
    SendingCount = 0;

    try {
        SetThreadBusyTimeout(kWindowBusyTimeoutMs);
        OpenStore(StoreFilePath());
    } catch (const StoreError& e) {
        // The store's reason follows: a newer program's store or a missing file needs
        // another step than a damaged one.
        Ui().warning(this, u"Application Error! DB Open Error\n" + e.text());
        // A false return leaves started_ unset: showEvent then loads nothing and closeEvent lets
        // the window go without shutDown.
        return false;
    }
    try {
        OwnerLock = std::make_unique<StoreOwnerLock>(StoreOwnerLock::Use::Desktop);
    } catch (const Error& e) {
        Ui().warning(this, e.text());
        return false;
    }
    if (const QString notice = OpeningNotice(); !notice.isEmpty())
        Ui().information(this, notice);

    ProgressTotal = 0;
    ProgressDone = 0;

    MailPage->prepareMailPage();
    SendPage->reset();
    PageControl1->setCurrentWidget(MailPage);

    EnsureFolder(DataFolder() + u"sign");
    EnsureFolder(DataFolder() + u"where");

    MarkAppliedUpdates(ProgramVersionText());
    LoadPreferences();
    LoadServerSettings();
    refreshUnfinishedNotice();
    // Set once the store is open, the lock held and the preferences read, since showEvent and
    // closeEvent act on it.
    started_ = true;
    // The timer runs the command line installed beside this program; without one (a test
    // program) the timer is left to the command line.
    const QString commandLine = CommandLineProgramBeside(QCoreApplication::applicationFilePath());
    Schedules->setTimerProgram(QFileInfo::exists(commandLine) ? commandLine : QString());
    Schedules->watch();
    SchedulePage->loadSchedule();
    return true;
}

// Gives the notice line its resting text. The end of a send, the end of a wait and changes in the
// schedule list all come back here, which is how a waiting message is taken down again. A failed
// read shows the store's reason in the same place.
void TMainForm::refreshUnfinishedNotice()
{
    // A line, never a box: the publisher decides when to finish an issue.
    try {
        const QString notice = UnfinishedIssuesNotice(UnfinishedIssues());
        StatusNotice->setText(notice);
        StatusNotice->setToolTip(notice);
    } catch (const StoreError& e) {
        StatusNotice->setText(e.text());
    }
}

QString TMainForm::unfinishedNotice() const
{
    return StatusNotice->text();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Showing happens again after the window was hidden, so shownOnce_ keeps the list load and the
    // update check to the first time.
    if (!started_ || shownOnce_)
        return;
    shownOnce_ = true;
    if (wantedListWidth_) {
        const QList<int> sizes = Splitter1->sizes();
        // The pages get what the list leaves: of 1000 pixels with 177 wanted, 823.
        const int total = sizes.value(0) + sizes.value(1);
        Splitter1->setSizes({*wantedListWidth_, total - *wantedListWidth_});
    }
    // Queued, so it runs after this show has been dealt with; if no frame is reported even then,
    // the move and resize events try again.
    QMetaObject::invokeMethod(this, &TMainForm::applyWantedOuterSize, Qt::QueuedConnection);
    LoadMagazineList();
    StartUpdateCheck();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // shutDown runs only for a started window that is not yet closed, so a second close event
    // neither asks again nor touches the closed store. A No to one of its questions returns false
    // and the window stays.
    if (!started_ || closed_ || shutDown()) {
        event->accept();
        return;
    }
    event->ignore();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    MailPage->applyDisplayWidth();
    applyWantedOuterSize();
}

void TMainForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    applyWantedOuterSize();
}

// The stored size is the outer one, but a window is sized from the inside, and its frame
// is known only once the window manager has framed it: on a real desktop that comes as a
// move or resize some time after the window is shown, not before the first queued call.
// Until then the correction waits; once made it is never made again, so a size the
// publisher chooses later stays.
void TMainForm::applyWantedOuterSize()
{
    if (!wantedOuterSize_ || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - size();
    if (frame.isNull())
        return;
    const QSize inner = *wantedOuterSize_ - frame;
    // Given up before the resize, because resize can come straight back here through resizeEvent
    // and would otherwise correct again. As an example, 1000 by 700 wanted with a frame of 8 by 31
    // gives an inner size of 992 by 669.
    wantedOuterSize_.reset();
    resize(inner);
}

bool TMainForm::shutDown()
{
    // Both questions come before anything is stopped or saved, so a No leaves the program as it
    // was.
    if ((SendingCount > 0 || Schedules->running())
        && Ui().confirm(this, u"送信中のメールがあります。中断して終了しますか？"_qs, Buttons::YesNoDefaultNo) != Answer::Yes)
        return false;
    // Where no user systemd wakes the list, nothing of it goes while the window is closed.
    int waiting = 0;
    try {
        waiting = Schedules->waitingWhileClosed();
    } catch (const Error&) {
        // A store that fails now must not keep the user from closing the program.
    }
    if (waiting > 0
        && Ui().confirm(this, ClosingWithSchedulesText(waiting), Buttons::YesNoDefaultNo) != Answer::Yes)
        return false;
    Schedules->requestStop();
    // The workers stop now, not after the notice below: a publisher who reads it must not
    // find the send went on meanwhile.
    requestStopSendWorkers();
    if (UpdateCheck)
        UpdateCheck->requestStop();

    int pending = 0;
    try {
        pending = PendingUpdateCount();
    } catch (const StoreError&) {
        // A store that fails now must not keep the user from closing the program.
    }
    if (pending > 0)
        Ui().information(this, PendingUpdateNotice(pending));

    // From here the order is fixed: the runs, the sends and the update check use the store, so
    // they are stopped before the owner lock is released and the store closes.
    SavePreferences();
    Schedules->stopAll();
    stopSendWorkers();
    stopUpdateCheck();
    OwnerLock.reset();
    CloseStore();
    // Besides letting later close events through, this keeps a cap resume from being offered or
    // started afterwards.
    closed_ = true;
    return true;
}

void TMainForm::LoadPreferences()
{
    Preferences p;
    QSize outer = size();
    const auto width = p.integer(u"Width"_qs);
    const auto height = p.integer(u"height"_qs);
    if (width)
        outer.setWidth(*width);
    if (height)
        outer.setHeight(*height);
    if (width || height) {
        resize(outer);
        // resize() sets the inside of the window, so this first size is too large by the frame;
        // the outer size is kept for applyWantedOuterSize to take the frame off once it is known.
        wantedOuterSize_ = outer;
    }
    QPoint at = pos();
    const auto left = p.integer(u"left"_qs);
    const auto top = p.integer(u"top"_qs);
    if (left)
        at.setX(*left);
    if (top)
        at.setY(*top);
    // No correction is needed here: move() and pos() count from the frame's corner, which is also
    // what SavePreferences writes.
    if (left || top)
        move(at);

    MailPage->setColumnSize(p.integer(u"ColumnSize"_qs).value_or(40));

    if (const auto v = p.integer(u"List1Width0"_qs))
        wantedListWidth_ = *v;
    for (int column = 0; column < 2; ++column) {
        // List1Width0 is the width of the whole list; columns 0 and 1 are stored as List1Width1
        // and List1Width2.
        const auto v = p.integer(u"List1Width" + QString::number(column + 1));
        if (v)
            ListView1->header()->resizeSection(column, *v);
        // Three states: empty means the width is stored or chosen and is left alone, -1 asks
        // fitMagazineColumns for a first fit, and a value from 0 up is the width the last fit
        // gave.
        fittedMagazineColumns_[size_t(column)] = v ? std::nullopt : std::optional<int>(-1);
    }

    MemberPage->BuildMemberColumns();
    HistoryPage->applyColumnWidths(p);
}

void TMainForm::SavePreferences()
{
    Preferences p;
    // A window closed before its frame was reported has not been corrected yet.
    applyWantedOuterSize();
    // frameGeometry() includes the frame, matching what LoadPreferences takes these four values
    // for.
    const QRect outer = frameGeometry();
    p.setInteger(u"Width"_qs, outer.width());
    p.setInteger(u"height"_qs, outer.height());
    p.setInteger(u"left"_qs, outer.x());
    p.setInteger(u"top"_qs, outer.y());

    p.setInteger(u"List1Width0"_qs, ListView1->width());
    for (int column = 0; column < 2; ++column)
        p.setInteger(u"List1Width" + QString::number(column + 1), ListView1->header()->sectionSize(column));

    MemberPage->storeMemberColumnWidths();
    HistoryPage->storeColumnWidths(p);
    p.sync();
}

void TMainForm::LoadServerSettings()
{
    // Its outcome does not stop start-up: a missing or unreadable row leaves the copy
    // empty, and the send page refuses to send until the settings are made.
    try {
        QStringList problems;
        // The qualified name is needed: inside the class, LoadServerSettings alone would find this
        // method.
        yorukana::LoadServerSettings(State.serverSettings(), &problems);
        for (const QString& problem : problems)
            qWarning("%s", qUtf8Printable(problem));
    } catch (const Error& e) {
        qWarning("%s", qUtf8Printable(e.text()));
    }
}

// ---- State ----

void TMainForm::setProgress(int total, int done)
{
    ProgressTotal = total;
    ProgressDone = done;
}

void TMainForm::addProgress(int count)
{
    ProgressDone += count;
}

void TMainForm::refreshProgress()
{
    StatusPanel3->update();
}

// Panels count from 1 as in the object names. The third draws its text itself and has no label, so
// it gives an empty string, as does a number outside 1 to 4.
QString TMainForm::statusText(int panel) const
{
    const QLabel* panels[] = {StatusPanel1, StatusPanel2, nullptr, StatusPanel4};
    if (panel >= 1 && panel <= 4 && panels[panel - 1])
        return panels[panel - 1]->text();
    return {};
}

void TMainForm::setMagazineCaption(const QString& name)
{
    Panel1->setText(name);
}

QString TMainForm::magazineCaption() const
{
    return Panel1->text();
}

void TMainForm::PageControl1Change(int index)
{
    // Reached by a click on the tab as well as from setCurrentWidget, so both ways of opening the
    // history load it through H1Click.
    if (PageControl1->widget(index) == HistoryPage)
        H1Click();
}

void TMainForm::H1Click()
{
    if (State.currentMagazine() == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    // Bringing the page to the front loads the list through the page change.
    if (PageControl1->currentWidget() != HistoryPage) {
        // This call re-enters H1Click by way of PageControl1Change; that inner pass finds the page
        // in front and loads. Without the return the list would be loaded twice.
        PageControl1->setCurrentWidget(HistoryPage);
        return;
    }
    HistoryPage->loadHistory();
}

// ---- Commands ----

void TMainForm::C1Click()
{
    TConnDlg dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        LoadServerSettings();
}

void TMainForm::B2Click()
{
    const int magazine = State.currentMagazine();
    if (magazine == -1) {
        Ui().warning(this, NoMagazineWarning());
        return;
    }
    TScanDlg dialog(magazine, this);
    // Members can change while the dialog is still open, so the window follows by signal; the
    // count is taken after the list is filled, since RefreshMemberCount reads it from the list's
    // rows.
    connect(&dialog, &TScanDlg::membersChanged, this, [this] {
        MemberPage->FillMemberList(State.currentMagazine());
        RefreshMemberCount();
    });
    dialog.exec();
}

void TMainForm::X2Click()
{
    // Goes through closeEvent, so leaving by the menu asks the same questions as closing the
    // window.
    close();
}

void TMainForm::Contents1Click()
{
    Ui().open(this, QUrl::fromLocalFile(ManualPath()));
}

void TMainForm::N37Click()
{
    Ui().open(this, QUrl(NewsPageAddress()));
}

void TMainForm::S6Click()
{
    Ui().open(this, QUrl(HomePageAddress()));
}

void TMainForm::V1Click()
{
    TVerDlg dialog(this);
    dialog.exec();
}

// ---- The magazine list ----

QStandardItem* TMainForm::magazineItem(int row) const
{
    return magazineModel_->item(row, 0);
}

// Finds the row by the magazine's index, since row numbers change with sorting and deletion.
// Callers have to expect -1, for instance when no magazine is current.
int TMainForm::magazineRowOf(int magIdx) const
{
    for (int row = 0; row < magazineModel_->rowCount(); ++row)
        if (magazineItem(row)->data(kMagIdxRole).toInt() == magIdx)
            return row;
    return -1;
}

void TMainForm::LoadMagazineList()
{
    RunCommand([this] {
        std::vector<MagazineListRow> rows;
        {
            WaitCursor wait;
            // Read in full before a row is removed: a read that throws leaves the old list
            // standing.
            rows = ReadMagazineList();
        }
        magazineModel_->removeRows(0, magazineModel_->rowCount());
        for (const MagazineListRow& row : rows)
            magazineModel_->appendRow(MagazineRow(row));
        fitMagazineColumns();
        // Fresh rows stand in the order they were read, so the remembered sort and the arrow in
        // the header go too.
        MagazineSort.reset();
        ListView1->header()->setSortIndicator(-1, Qt::AscendingOrder);
        ListView1->selectionModel()->clear();
    });
}

// Refits a column only while its width is still the one the last fit gave. Suppose the fit set
// 140: at the next load 140 is fitted anew, but a column dragged to 200 no longer matches, its
// entry is emptied, and later loads skip it.
void TMainForm::fitMagazineColumns()
{
    for (int column = 0; column < 2; ++column) {
        std::optional<int>& fitted = fittedMagazineColumns_[size_t(column)];
        if (!fitted)
            continue;
        // A width the publisher chose is kept.
        if (*fitted >= 0 && ListView1->header()->sectionSize(column) != *fitted)
            fitted.reset();
        else
            fitted = FitColumnToContents(ListView1, column);
    }
}

void TMainForm::ListView1SelectItem(int row)
{
    // Widths are stored first, because the selection at the end brings in the other magazine's
    // member columns.
    MemberPage->storeMemberColumnWidths();
    const QStandardItem* selected = magazineItem(row);
    if (!selected)
        return;
    const int magIdx = selected->data(kMagIdxRole).toInt();
    // Choosing the current magazine again changes nothing. This is why code that empties the
    // selection also has to clear the current magazine: otherwise a click on its row would end
    // here.
    if (magIdx == State.currentMagazine())
        return;

    const QIcon magazine = MakeListIcon(ListIcon::Magazine);
    for (int r = 0; r < magazineModel_->rowCount(); ++r)
        magazineItem(r)->setIcon(r == row ? MakeListIcon(ListIcon::CurrentMagazine) : magazine);
    setMagazineCaption(selected->text());
    // The pages follow: the member list with its columns, the send page's captions, the
    // history emptied.
    State.selectMagazine(magIdx, LoadMagazineFields(magIdx));
}

MagazineFields TMainForm::LoadMagazineFields(int magIdx)
{
    // These values come from State and are replaced only by a complete read. When RunCommand comes
    // back from a read that failed, the caller gets them unchanged.
    MagazineFields fields{State.fieldNames(), State.currentSign(), true, State.sendCaptions(), State.utf8WhenNeeded()};
    RunCommand([&] {
        WaitCursor wait;
        fields = yorukana::LoadMagazineFields(magIdx);
    });
    return fields;
}

void TMainForm::RefreshMemberCount()
{
    // The number is the rows the member page holds, not a new count from the store. With no
    // current magazine no row matches and nothing is written.
    const int row = magazineRowOf(State.currentMagazine());
    if (row >= 0)
        magazineModel_->item(row, 1)->setText(QString::number(MemberPage->model()->rowCount()));
}

void TMainForm::A2Click()
{
    RunCommand([this] {
        TMagzineDlg dialog(this);
        dialog.exec();
    });
    // Also after a cancelled dialog, since LoadMagazineList leaves no row selected.
    State.clearMagazine();
    LoadMagazineList();
}

void TMainForm::E2Click()
{
    // Edits the selected row, which is not taken to be the current magazine; the test against
    // State below decides whether caption and fields follow.
    const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    const int magIdx = magazineItem(row)->data(kMagIdxRole).toInt();
    RunCommand([this, magIdx] {
        TMagzineDlg dialog(magIdx, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const int shown = magazineRowOf(magIdx);
        if (shown >= 0)
            magazineItem(shown)->setText(dialog.magazineName());
        if (magIdx != State.currentMagazine())
            return;
        setMagazineCaption(dialog.magazineName());
        State.setMagazineFields(LoadMagazineFields(magIdx));
    });
}

void TMainForm::D2Click()
{
    const int magIdx = State.currentMagazine();
    const int row = magazineRowOf(magIdx);
    if (magIdx == -1 || row < 0)
        return;
    if (Ui().confirm(this, DeleteMagazineQuestion(magazineItem(row)->text()), Buttons::YesNoCancel) != Answer::Yes)
        return;
    RunCommand([this, magIdx, row] {
        {
            WaitCursor wait;
            // The store goes first: if the deletion throws, the list, the selection and the
            // current magazine stay as they were.
            DeleteMagazine(magIdx);
        }
        // No row may stay selected: a click on it would change nothing while no magazine
        // is current.
        {
            // Removing a row can make the view move to a neighbour, which would count as choosing
            // that magazine. The signals are therefore blocked, and the selection is cleared again
            // after the removal along with the current index.
            const QSignalBlocker quiet(ListView1->selectionModel());
            ListView1->selectionModel()->clear();
            magazineModel_->removeRow(row);
            ListView1->selectionModel()->clear();
            ListView1->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        const QIcon magazine = MakeListIcon(ListIcon::Magazine);
        for (int r = 0; r < magazineModel_->rowCount(); ++r)
            magazineItem(r)->setIcon(magazine);
        State.clearMagazine();
        // Its members are gone from the store; what still names them is cleared with it.
        setMagazineCaption(QString());
        MemberPage->clearRows();
        HistoryPage->clearHistory();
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
    // The result lists old row numbers in their new order: with 2, 0, 1 the third row comes first.
    const std::vector<int> positions = SortedRowOrder(texts, order);

    // The rows are taken out and put back in order; the selection follows its magazine
    // without counting as a new choice.
    const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
    const int selectedMagIdx = selected.isEmpty() ? -1 : magazineItem(selected.first().row())->data(kMagIdxRole).toInt();
    const QSignalBlocker quiet(ListView1->selectionModel());
    std::vector<QList<QStandardItem*>> rows;
    // Taking from the bottom keeps the numbers of the rows above valid, and inserting at the front
    // leaves rows[i] holding old row i. Taken rows belong to nobody but this function, so
    // positions has to name each exactly once or an item would be lost.
    for (int r = count - 1; r >= 0; --r)
        rows.insert(rows.begin(), magazineModel_->takeRow(r));
    for (int position : positions)
        magazineModel_->appendRow(rows[size_t(position)]);
    const int reselect = selected.isEmpty() ? -1 : magazineRowOf(selectedMagIdx);
    if (reselect >= 0)
        ListView1->selectionModel()->select(magazineModel_->index(reselect, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // With the selection model silenced the view has heard nothing of the new selection, so it is
    // told to repaint.
    ListView1->viewport()->update();
}

// ---- Backup and restore ----

void TMainForm::B1Click()
{
    const QString path = Ui().saveFileName(this, u"bakファイル(*.bak)"_qs, u"bak"_qs);
    if (path.isEmpty())
        return;
    RunCommand([&] {
        int cut = 0;
        {
            WaitCursor wait;
            cut = BackupStore(path);
        }
        // Outside the inner block, so the wait cursor is gone, and skipped when BackupStore
        // throws, so the line does not report a backup that failed.
        showResult(BackupDoneLine(path, cut));
    });
}

void TMainForm::N46Click()
{
    const QString path = Ui().openFileName(this, u"BAKファイル(*.bak)"_qs, u"bak"_qs);
    if (path.isEmpty())
        return;
    if (Ui().confirm(this, u"現在のデータをバックアップデータで書き換えます。よろしいですか？"_qs, Buttons::YesNo) != Answer::Yes)
        return;
    // Stays empty when the restore throws, which is how the code after RunCommand tells that there
    // is nothing to report.
    std::optional<RestoreOutcome> restored;
    RunCommand([&] {
        WaitCursor wait;
        restored = RestoreBackupProtectingPasswords(path);
    });
    // The windows keep what they show; the restored data appears after a restart.
    if (!restored)
        return;
    QStringList notes;
    if (!restored->checked)
        notes << UncheckedBackupText();
    if (!restored->renumbered.isEmpty())
        notes << restored->renumbered;
    if (restored->heldSchedules > 0)
        notes << HeldSchedulesText(restored->heldSchedules);
    // The timer follows the restored list: the held entries wake nothing.
    Schedules->listChanged();
    notes << u"ヨルカナを再起動してください"_qs;
    Ui().information(this, notes.join(u"\n\n"));
}

// ---- The update check: started once when the window is first shown, and stopped before
// the store closes ----

void TMainForm::StartUpdateCheck()
{
    if (!UpdateCheck)
        UpdateCheck = yorukana::StartUpdateCheck();
}

void TMainForm::stopUpdateCheck()
{
    // A check still talking to the server gives up its transfer at once; a few seconds
    // cover its last store statement. Past that the store closes regardless: the check
    // then fails on its next statement.
    if (!UpdateCheck)
        return;
    UpdateCheck->requestStop();
    UpdateCheck->wait(QDeadlineTimer(5000));
}

// ---- Sends: the workers, their progress and their end ----

void TMainForm::startSend(const SendJob& job, qint64 count)
{
    // The lock is taken before a worker exists. The issue is on record by then, so a refusal
    // points to the history page, where the members left can be sent.
    std::unique_ptr<StoreJobLock> sending;
    try {
        sending = std::make_unique<StoreJobLock>(StoreJobLock::Use::Send);
    } catch (const Error& e) {
        Ui().error(this, e.text() + u"\n送信していないメンバーには、「履歴」の「未送信分を送信...」で送信できます。");
        return;
    }
    // Workers whose end has arrived have nothing more to say.
    std::erase_if(SendWorkers, [](const std::unique_ptr<TMailThread>& w) { return w->hasEnded(); });
    auto worker = std::make_unique<TMailThread>();
    connect(worker.get(), &TMailThread::progress, this, [this](int handled) {
        addProgress(handled);
        refreshProgress();
    });
    connect(worker.get(), &TMailThread::connectionFailed, this, [this](const QString& text) { Ui().error(this, text); });
    // Shared by an early stop and a failed job: both can leave members unsent, so both point to
    // the same way of finishing.
    const auto stoppedEarly = [this](const QString& text) {
        Ui().error(this, text + u"\n送信していないメンバーには、「履歴」の「未送信分を送信...」で送信できます。");
    };
    connect(worker.get(), &TMailThread::stoppedEarly, this, stoppedEarly);
    connect(worker.get(), &BackgroundJob::failed, this, stoppedEarly);
    connect(worker.get(), &TMailThread::waitingForTopOfHour, this, [this](const QDateTime& until) {
        StatusNotice->setText(TopOfHourWaitText(until, QDateTime::currentDateTime()));
    });
    connect(worker.get(), &TMailThread::waiting, this, [this](const QDateTime& until) {
        if (until.isValid())
            StatusNotice->setText(CapWaitText(until, QDateTime::currentDateTime()));
        else
            refreshUnfinishedNotice();
    });
    // The pointer w stays valid through this handler, because SendWorkers keeps an ended worker
    // until a later startSend or stopSendWorkers drops it. The send's lock is let go first, then
    // the counters and lines follow.
    connect(worker.get(), &BackgroundJob::ended, this, [this, w = worker.get()] {
        SendLocks.erase(w);
        SendFinished = true;
        --SendingCount;
        refreshProgress();
        refreshUnfinishedNotice();
        if (const QString line = SendEndLine(w->outcome()); !line.isEmpty())
            showResult(line);
        // Two ends leave a rest to send: the daily cap, offered to the user with a timer in this
        // window, and the end of the sending hours, put on the schedule list without asking.
        if (w->outcome().capReachedUntil.isValid())
            offerCapResume(w->job(), w->outcome().capReachedUntil);
        // The end of the sending hours: the rest goes at their next start, through the list.
        if (const QDateTime at = w->outcome().pausedUntil; at.isValid())
            RunCommand([&] {
                // A job that was no resume itself carries no choice, so the default one is written
                // down for the rest.
                ContinueLater(w->job().magIdx, w->job().magCnt, at, ScheduleCause::Hours,
                              w->job().resume.value_or(ResumeChoice{}), QDateTime::currentDateTime());
                Schedules->listChanged();
                StatusNotice->setText(u"発行番号 "_qs + QString::number(w->job().magCnt) + u" の残りは "
                                      + CapTimeText(at, QDateTime::currentDateTime()) + u" から予約の一覧で送信します");
            });
    });
    ++SendingCount;
    worker->start(job, SmtpChannelFactory());
    // The key is read from worker here, because the next line moves it away. From now on the lock
    // lives until the ended handler erases it or stopSendWorkers clears the map.
    SendLocks.emplace(worker.get(), std::move(sending));
    SendWorkers.push_back(std::move(worker));
    if (ProgressDone == ProgressTotal)
        ProgressTotal = ProgressDone = 0;
    ProgressTotal += int(count);
    refreshProgress();
}

// Called at the end of a send that hit the daily cap. The question is put once per issue: a Yes
// leaves an entry in CapResumes that outlives its timer, and later caps on that issue just set a
// new time. A No stores nothing, so the next cap asks again.
void TMainForm::offerCapResume(const SendJob& job, const QDateTime& until)
{
    if (closed_)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const auto known = CapResumes.find(job.magCnt);
    if (known == CapResumes.end()) {
        const QString question = u"1 日あたりの最大送信数に達したため、発行番号 "_qs + QString::number(job.magCnt)
                                 + u" の送信を止めました。\n" + CapTimeText(until, now)
                                 + u" から、残りのメンバーへの送信を続けますか？\n"
                                   u"(ヨルカナを開いたままにしてください。閉じたときは「履歴」の「未送信分を送信...」か "
                                 + ResumeCommand(job.magCnt) + u" --when-allowed で続けられます。)";
        if (Ui().confirm(this, question, Buttons::YesNo) != Answer::Yes)
            return;
    } else if (known->second.timer) {
        known->second.timer->deleteLater();
    }
    CapResume& resume = CapResumes[job.magCnt];
    resume.magIdx = job.magIdx;
    resume.choice = job.resume.value_or(ResumeChoice{});
    resume.at = until;
    resume.timer = new QTimer(this);
    resume.timer->setSingleShot(true);
    // A second late rather than early: the cap counts whole seconds.
    resume.timer->setInterval(int(std::clamp<qint64>(now.msecsTo(until) + 1000, 0, std::numeric_limits<int>::max())));
    // The number is captured by value: job belongs to a worker that may be gone when the timer
    // fires, and capResumeDue looks the entry up afresh.
    connect(resume.timer, &QTimer::timeout, this, [this, magCnt = job.magCnt] { capResumeDue(magCnt); });
    resume.timer->start();
    StatusNotice->setText(u"発行番号 "_qs + QString::number(job.magCnt) + u" の残りは " + CapTimeText(until, now)
                          + u" から送信します");
}

std::optional<QDateTime> TMainForm::capResumeAt(int magCnt) const
{
    const auto found = CapResumes.find(magCnt);
    // An entry without a timer remembers the Yes but waits for nothing.
    if (found == CapResumes.end() || !found->second.timer)
        return std::nullopt;
    return found->second.at;
}

void TMainForm::capResumeDue(int magCnt)
{
    const auto found = CapResumes.find(magCnt);
    if (found == CapResumes.end() || !found->second.timer)
        return;
    // The call comes from this timer's own signal, so it is deleted later, not here. The null then
    // marks the entry as no longer waiting.
    found->second.timer->deleteLater();
    found->second.timer = nullptr;
    // The issue may have been resumed from the history meanwhile; a second worker for it would
    // send alongside the first.
    if (closed_ || sendRunsFor(magCnt))
        return;
    RunCommand([&] {
        const std::optional<ResumeIssue> issue = ReadResumeIssue(magCnt);
        if (!issue)
            return;
        const qint64 count = ResumeCount(issue->counts, found->second.choice);
        if (count > 0)
            startSend(SendJob{found->second.magIdx, magCnt, found->second.choice}, count);
    });
}

void TMainForm::stopCapResume(int magCnt)
{
    // Erasing the entry forgets the Yes too, so the next cap on this issue asks again.
    const auto found = CapResumes.find(magCnt);
    if (found == CapResumes.end())
        return;
    if (found->second.timer)
        found->second.timer->deleteLater();
    CapResumes.erase(found);
}

void TMainForm::N42Click()
{
    // The send error logs are the ones a publisher looks for: their folder is opened.
    EnsureFolder(SendErrorLogFolder());
    // By now the folder exists even if no error was ever logged, so there is something to open.
    Ui().open(this, QUrl::fromLocalFile(SendErrorLogFolder()));
}

bool TMainForm::sendRunsFor(int magCnt) const
{
    // Ended workers may still sit in SendWorkers, so isRunning() is asked as well as the issue
    // number.
    return std::any_of(SendWorkers.begin(), SendWorkers.end(), [magCnt](const std::unique_ptr<TMailThread>& w) {
        return w->isRunning() && w->job().magCnt == magCnt;
    });
}

void TMainForm::requestStopSendWorkers()
{
    for (const std::unique_ptr<TMailThread>& w : SendWorkers)
        w->requestStop();
}

void TMainForm::stopSendWorkers()
{
    // A resume waiting for its time is stopped with the sends.
    while (!CapResumes.empty())
        stopCapResume(CapResumes.begin()->first);
    // Every worker hears the request before the first wait, so they stop side by side.
    requestStopSendWorkers();
    for (const std::unique_ptr<TMailThread>& w : SendWorkers)
        w->wait();
    // The workers go before their locks, so no lock is let go here while its worker exists. The
    // count is set by hand, because ended signals not yet delivered go with their workers.
    SendWorkers.clear();
    SendLocks.clear();
    SendingCount = 0;
}

}  // namespace yorukana
