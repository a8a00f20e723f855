#include "mainwindow/FMain.h"

#include "controls/BlueText.h"
#include "controls/ListIcons.h"
#include "controls/TextDropTarget.h"
#include "controls/ToolIcons.h"
#include "controls/UserInterface.h"
#include "mainwindow/FVerDlg.h"
#include "mainwindow/MemberList.h"
#include "mainwindow/Progress.h"
#include "platform/Folders.h"
#include "platform/Manual.h"
#include "platform/ProgramVersion.h"
#include "sending/FConnDlg.h"
#include "sending/MailThread.h"
#include "sending/RecipientOutcomes.h"
#include "store/Installation.h"
#include "store/Store.h"
#include "update/UGetVersion.h"
#include "update/UpdateRows.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

// A handler by pointer, named as the menu table names it.
#define HANDLER(fn) TMainForm::Handler{&TMainForm::fn, #fn}

namespace yorukana {

namespace {

constexpr int kDefaultListWidth = 177;
constexpr int kDefaultColumnWidth = 50;
constexpr int kHistoryColumns = 5;

// A report view: read-only, whole rows, no tree decoration, widths kept as set.
QTreeView* MakeReportView(const QString& name, QAbstractItemModel* model, QWidget* parent)
{
    auto* view = new QTreeView(parent);
    view->setObjectName(name);
    view->setModel(model);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setItemsExpandable(false);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->header()->setStretchLastSection(false);
    view->header()->setDefaultSectionSize(kDefaultColumnWidth);
    return view;
}

QWidget* MakePage(const QString& name)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    return page;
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
    if (total == 0)
        return;
    const int done = form_->progressDone();
    p.fillRect(QRect(r.left(), barTop, ProgressBarWidth(r.width(), done, total), barHeight), blue);
    const QString text = ProgressText(done, total);
    const int textWidth = fontMetrics().horizontalAdvance(text);
    p.setPen(Qt::white);
    p.drawText(QRect(ProgressTextLeft(r.left(), r.width(), textWidth), r.top() + 4, textWidth, fontMetrics().height()),
               Qt::AlignLeft | Qt::AlignTop, text);
}

// ---- Construction ----

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(u"MainForm"_qs);
    setWindowTitle(u"ヨルカナ"_qs);
    buildControls();
    buildToolBar();
    buildMenus();
    buildStatusBar();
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
                if (!selected.indexes().isEmpty())
                    ListView1SelectItem(selected.indexes().first().row());
            });
    connect(ListView1, &QAbstractItemView::doubleClicked, this, &TMainForm::E2Click);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, &TMainForm::ListView1ColumnClick);

    memberModel_ = new MemberListModel(this);
    memberModel_->setPausedDecoration(MakeListIcon(ListIcon::Paused));
    ListView2 = MakeReportView(u"ListView2"_qs, memberModel_, this);
    ListView2->setItemDelegate(new PictureRoomDelegate(ListView2));
    ListView2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView2->header()->setSectionsClickable(true);
    ListView2->header()->setSortIndicatorShown(true);
    ListView2->header()->setSortIndicator(-1, Qt::AscendingOrder);
    ListView2->installEventFilter(this);
    connect(ListView2, &QAbstractItemView::doubleClicked, this, &TMainForm::E3Click);
    OleDropTarget1 = new TextDropTarget(ListView2->viewport(), this);
    connect(OleDropTarget1, &TextDropTarget::dropped, this, &TMainForm::OleDropTarget1Drop);
    connect(ListView2->header(), &QHeaderView::sectionClicked, this, &TMainForm::ListView2ColumnClick);
    ListView2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListView2->viewport()->mapToGlobal(at)); });

    historyModel_ = new QStandardItemModel(0, kHistoryColumns, this);
    historyModel_->setHorizontalHeaderLabels({u"件名"_qs, u"発行番号"_qs, u"発行日"_qs, u"発行数"_qs, u"条件"_qs});
    ListView4 = MakeReportView(u"ListView4"_qs, historyModel_, this);
    ListView4->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView4->header()->setMinimumSectionSize(10);
    ListView4->header()->setSectionsClickable(false);
    connect(ListView4->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TMainForm::ListView4SelectItem);
    Memo2 = new QPlainTextEdit;
    Memo2->setObjectName(u"Memo2"_qs);
    Memo2->setReadOnly(true);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ShowInBlue(Memo2, u"ＭＳ Ｐゴシック"_qs, 13);

    TabSheet1 = MakePage(u"TabSheet1"_qs);
    auto* memberLayout = new QVBoxLayout(TabSheet1);
    memberLayout->setContentsMargins(0, 0, 0, 0);
    memberLayout->addWidget(ListView2);

    TabSheet2 = MakePage(u"TabSheet2"_qs);
    buildMailPage();
    TabSheet3 = MakePage(u"TabSheet3"_qs);

    TabSheet5 = MakePage(u"TabSheet5"_qs);
    Splitter3 = new QSplitter(Qt::Vertical);
    Splitter3->setObjectName(u"Splitter3"_qs);
    Splitter3->addWidget(ListView4);
    Splitter3->addWidget(Memo2);
    auto* historyLayout = new QVBoxLayout(TabSheet5);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    historyLayout->addWidget(Splitter3);

    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(u"PageControl1"_qs);
    PageControl1->addTab(TabSheet1, u"メンバー管理"_qs);
    PageControl1->addTab(TabSheet2, u"メール"_qs);
    PageControl1->addTab(TabSheet3, u"メール送信"_qs);
    PageControl1->addTab(TabSheet5, u"履歴"_qs);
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
        {ToolIcon::NewMail, u"新規メール", HANDLER(N34Click)},
        {ToolIcon::AddMember, u"メンバーの追加", HANDLER(A1Click)},
        {ToolIcon::EditMember, u"メンバーの修正", HANDLER(E3Click)},
        {ToolIcon::History, u"履歴の表示", HANDLER(H1Click)},
        {ToolIcon::FindAddress, u"アドレスを検索", HANDLER(Find1Click)},
        {ToolIcon::HomePage, u"ホームページ表示", HANDLER(U2Click)},
    };
    int number = 0;
    for (const Button& b : buttons) {
        const QString hint = QString::fromUtf16(b.hint);
        auto* action = bar->addAction(MakeToolIcon(b.icon), hint);
        action->setToolTip(hint);
        action->setObjectName(u"ToolButton" + QString::number(++number));
        connectHandler(action, b.handler);
    }

    Panel1 = new QLabel;
    Panel1->setObjectName(u"Panel1"_qs);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setMinimumWidth(240);
    Panel1->setContentsMargins(6, 0, 6, 0);
    bar->addSeparator();
    bar->addWidget(Panel1);
}

// Menu items and tool buttons hold their handler by pointer, so a renamed handler fails to
// compile; its name is kept on the action so the wiring can be checked against the menu
// table. The item's tag is what the handler reads while it runs.
void TMainForm::connectHandler(QAction* action, Handler handler)
{
    action->setProperty("handler", QByteArray(handler.name));
    connect(action, &QAction::triggered, this, [this, action, slot = handler.slot] {
        const int outer = activeTag_;
        activeTag_ = action->data().toInt();
        (this->*slot)();
        activeTag_ = outer;
    });
}

QAction* TMainForm::addItem(QMenu* menu, const QString& caption, const char* name, Handler handler, int tag,
                            const QKeySequence& shortcut)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setData(tag);
    action->setShortcut(shortcut);
    connectHandler(action, handler);
    return action;
}

void TMainForm::buildMenus()
{
    auto addMenu = [](QMenu* parent, const QString& caption, const QString& name) {
        QMenu* menu = parent->addMenu(caption);
        menu->setObjectName(name);
        return menu;
    };

    QMenu* file = menuBar()->addMenu(u"ファイル(&F)"_qs);
    file->setObjectName(u"File1"_qs);
    addItem(file, u"マガジン追加(&A)..."_qs, "A2", HANDLER(A2Click));
    addItem(file, u"マガジン修正(&E)..."_qs, "E2", HANDLER(E2Click));
    addItem(file, u"マガジン削除(&D)"_qs, "D2", HANDLER(D2Click));
    file->addSeparator();
    addItem(file, u"新規メール(&N)"_qs, "N34", HANDLER(N34Click));
    file->addSeparator();
    addItem(file, u"エラーログの表示(&L)"_qs, "N42", HANDLER(N42Click));
    addItem(file, u"インポート(&I)..."_qs, "I1", HANDLER(I1Click));
    addItem(file, u"インポートログの表示(&M)"_qs, "M3", HANDLER(M3Click));
    addItem(file, u"エクスポート(&O)..."_qs, "X1", HANDLER(X1Click));
    file->addSeparator();
    addItem(file, u"ユーザの削除・一括処理(&R)..."_qs, "N39", HANDLER(N39Click));
    addItem(file, u"バックアップ(&B)..."_qs, "B1", HANDLER(B1Click));
    addItem(file, u"バックアップからの復元(&Y)..."_qs, "N46", HANDLER(N46Click));
    file->addSeparator();
    addItem(file, u"表示桁数設定(&K)..."_qs, "K1", HANDLER(K1Click));
    addItem(file, u"接続情報(&C)"_qs, "C1", HANDLER(C1Click));
    file->addSeparator();
    addItem(file, u"終了(&X)"_qs, "X2", HANDLER(X2Click));

    QMenu* member = menuBar()->addMenu(u"メンバー管理(&U)"_qs);
    member->setObjectName(u"Member1"_qs);
    addItem(member, u"メンバー追加(&A)..."_qs, "A1", HANDLER(A1Click));
    addItem(member, u"メンバー修正(&E)..."_qs, "E3", HANDLER(E3Click));
    addItem(member, u"メンバー削除(&D)"_qs, "yu1", HANDLER(yu1Click));
    addItem(member, u"アドレスチェック(&C)"_qs, "C4", HANDLER(C4Click));
    member->addSeparator();
    QMenu* change = addMenu(member, u"フラグの変更(&M)"_qs, u"FlagChangeMenu"_qs);
    QMenu* flagOn = addMenu(change, u"フラグを ON (&Y)"_qs, u"FlagOnMenu"_qs);
    addItem(flagOn, u"フラグ１ (&1)"_qs, "A4", HANDLER(A4Click), 1);
    addItem(flagOn, u"フラグ２ (&2)"_qs, "FlagOn2", HANDLER(A4Click), 2);
    addItem(flagOn, u"フラグ３ (&3)"_qs, "FlagOn3", HANDLER(A4Click), 3);
    QMenu* flagOff = addMenu(change, u"フラグをOFF (&Z)"_qs, u"FlagOffMenu"_qs);
    addItem(flagOff, u"フラグ１ (&1)"_qs, "FlagOff1", HANDLER(A4Click), 11);
    addItem(flagOff, u"フラグ２ (&2)"_qs, "FlagOff2", HANDLER(A4Click), 12);
    addItem(flagOff, u"フラグ３ (&3)"_qs, "FlagOff3", HANDLER(A4Click), 13);
    QMenu* counter = addMenu(change, u"カウンタ値の変更(&C)"_qs, u"CounterMenu"_qs);
    addItem(counter, u"カウンタ１ (&1)..."_qs, "N15", HANDLER(N15Click), 1);
    addItem(counter, u"カウンタ２ (&2)..."_qs, "Counter2", HANDLER(N15Click), 2);
    QMenu* date = addMenu(change, u"日付の変更(&D)"_qs, u"DateMenu"_qs);
    addItem(date, u"日付１ (&1)..."_qs, "N16", HANDLER(N16Click), 1);
    addItem(date, u"日付２ (&2)..."_qs, "Date2", HANDLER(N16Click), 2);
    QMenu* reset = addMenu(member, u"フラグのリセット(&T)"_qs, u"ResetMenu"_qs);
    addItem(reset, u"フラグ１をOFF(&1)"_qs, "OFF11", HANDLER(OFF11Click), 1);
    addItem(reset, u"フラグ２をOFF(&2)"_qs, "Reset2", HANDLER(OFF11Click), 2);
    addItem(reset, u"フラグ３をOFF(&3)"_qs, "Reset3", HANDLER(OFF11Click), 3);
    reset->addSeparator();
    addItem(reset, u"カウンタ１をゼロ (&4)"_qs, "Reset4", HANDLER(OFF11Click), 4);
    addItem(reset, u"カウンタ２をゼロ (&5)"_qs, "Reset5", HANDLER(OFF11Click), 5);
    reset->addSeparator();
    addItem(reset, u"日付１をセット (&6)..."_qs, "Reset6", HANDLER(OFF11Click), 6);
    addItem(reset, u"日付２をセット (&7)..."_qs, "Reset7", HANDLER(OFF11Click), 7);
    member->addSeparator();
    addItem(member, u"休止、再開(&S)"_qs, "S2", HANDLER(S2Click));
    addItem(member, u"ホームページ表示(&U)"_qs, "U2", HANDLER(U2Click));
    member->addSeparator();
    addItem(member, u"メールアドレス検索(&F)..."_qs, "Find1", HANDLER(Find1Click));
    member->addSeparator();
    addItem(member, u"表示設定(&O)..."_qs, "O1", HANDLER(O1Click));
    member->addSeparator();
    addItem(member, u"最新の情報に更新"_qs, "N45", HANDLER(N45Click), 0, QKeySequence(Qt::Key_F5));

    QMenu* history = menuBar()->addMenu(u"履歴(&I)"_qs);
    history->setObjectName(u"History1"_qs);
    addItem(history, u"送信者の表示(&S)..."_qs, "S1", HANDLER(M1Click), 1);
    addItem(history, u"編集(&E)"_qs, "E4", HANDLER(E4Click));
    addItem(history, u"未送信分を送信(&R)..."_qs, "R1", HANDLER(R1Click));
    history->addSeparator();
    addItem(history, u"履歴の削除(&D)..."_qs, "D4", HANDLER(D4Click));

    QMenu* help = menuBar()->addMenu(u"ヘルプ(&H)"_qs);
    help->setObjectName(u"Help1"_qs);
    addItem(help, u"目次(&I)"_qs, "Contents1", HANDLER(Contents1Click));
    help->addSeparator();
    addItem(help, u"ヨルカナの最新情報(&N)"_qs, "N37", HANDLER(N37Click));
    addItem(help, u"クエンリトのホームページ(&S)"_qs, "S6", HANDLER(S6Click));
    help->addSeparator();
    addItem(help, u"バージョン(&V)..."_qs, "V1", HANDLER(V1Click));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_qs);
    addItem(PopupMenu1, u"メンバー追加(&A)"_qs, "PopupAdd", HANDLER(A1Click));
    addItem(PopupMenu1, u"メンバー修正(&E)"_qs, "PopupEdit", HANDLER(E3Click));
    addItem(PopupMenu1, u"メンバー削除(&D)"_qs, "PopupDelete", HANDLER(yu1Click));
    PopupMenu1->addSeparator();
    QMenu* on = addMenu(PopupMenu1, u"フラグON(&N)"_qs, u"PopupFlagOn"_qs);
    addItem(on, u"フラグ１"_qs, "PopupFlagOn1", HANDLER(A4Click), 1, QKeySequence(Qt::CTRL | Qt::Key_F1));
    addItem(on, u"フラグ２"_qs, "PopupFlagOn2", HANDLER(A4Click), 2, QKeySequence(Qt::CTRL | Qt::Key_F2));
    addItem(on, u"フラグ３"_qs, "PopupFlagOn3", HANDLER(A4Click), 3, QKeySequence(Qt::CTRL | Qt::Key_F3));
    QMenu* off = addMenu(PopupMenu1, u"フラグOFF(&F)"_qs, u"PopupFlagOff"_qs);
    addItem(off, u"フラグ１"_qs, "PopupFlagOff1", HANDLER(A4Click), 11, QKeySequence(Qt::SHIFT | Qt::Key_F1));
    addItem(off, u"フラグ２"_qs, "PopupFlagOff2", HANDLER(A4Click), 12, QKeySequence(Qt::SHIFT | Qt::Key_F2));
    addItem(off, u"フラグ３"_qs, "PopupFlagOff3", HANDLER(A4Click), 13, QKeySequence(Qt::SHIFT | Qt::Key_F3));
    QMenu* counters = addMenu(PopupMenu1, u"カウンタ設定(&C)"_qs, u"PopupCounter"_qs);
    addItem(counters, u"カウンタ１"_qs, "PopupCounter1", HANDLER(N15Click), 1, QKeySequence(Qt::CTRL | Qt::Key_F6));
    addItem(counters, u"カウンタ２"_qs, "PopupCounter2", HANDLER(N15Click), 2, QKeySequence(Qt::CTRL | Qt::Key_F7));
    QMenu* dates = addMenu(PopupMenu1, u"日付設定(&H)"_qs, u"PopupDate"_qs);
    addItem(dates, u"日付１"_qs, "PopupDate1", HANDLER(N16Click), 1, QKeySequence(Qt::SHIFT | Qt::Key_F6));
    addItem(dates, u"日付２"_qs, "PopupDate2", HANDLER(N16Click), 2, QKeySequence(Qt::SHIFT | Qt::Key_F7));
    PopupMenu1->addSeparator();
    addItem(PopupMenu1, u"休止・再開(&S)"_qs, "PopupSleep", HANDLER(S2Click));

    // The pop-up's shortcuts work while it is closed, but only where it opens: a key
    // pressed on another page must not change members selected out of sight. The main
    // menu's shortcuts work anywhere in the window through the menu bar.
    for (QAction* action : PopupMenu1->findChildren<QAction*>())
        if (!action->shortcut().isEmpty()) {
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            ListView2->addAction(action);
        }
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
    StatusNotice = new QLabel;
    StatusNotice->setObjectName(u"StatusNotice"_qs);
    StatusNotice->setTextFormat(Qt::PlainText);
    bar->addWidget(StatusNotice, 1);
}

// ---- Start-up and shutdown ----

bool TMainForm::startUp()
{
    EnsureFolder(DocumentsFolder());
    // DataFolder follows the folder overrides; nothing to make before the store opens.

    CurrentMagazine = -1;
    MagazineSort.reset();
    MemberSort.reset();
    Condition = {};
    SendingCount = 0;
    MemberColumns.clear();

    try {
        SetThreadBusyTimeout(kWindowBusyTimeoutMs);
        OpenStore(StoreFilePath());
    } catch (const StoreError& e) {
        // The store's reason follows: a newer program's store or a missing file needs
        // another step than a damaged one.
        Ui().warning(this, u"Application Error! DB Open Error\n" + e.text());
        return false;
    }

    ProgressTotal = 0;
    ProgressDone = 0;

    prepareMailPage();
    prepareSendPage();
    PageControl1->setCurrentWidget(TabSheet2);

    EnsureFolder(DataFolder() + u"sign");
    EnsureFolder(DataFolder() + u"where");

    MarkAppliedUpdates(ProgramVersionText());
    LoadPreferences();
    LoadServerSettings();
    refreshUnfinishedNotice();
    started_ = true;
    return true;
}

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
    if (!started_ || shownOnce_)
        return;
    shownOnce_ = true;
    if (wantedListWidth_) {
        const QList<int> sizes = Splitter1->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        Splitter1->setSizes({*wantedListWidth_, total - *wantedListWidth_});
    }
    // The stored size is the outer one; the frame is known only once the window is
    // mapped, so the inner size is corrected then, or the window would grow every run.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!wantedOuterSize_)
                return;
            const QSize frame = frameGeometry().size() - size();
            if (!frame.isNull())
                resize(*wantedOuterSize_ - frame);
            wantedOuterSize_.reset();
        },
        Qt::QueuedConnection);
    LoadMagazineList();
    StartUpdateCheck();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!started_ || closed_ || shutDown()) {
        event->accept();
        return;
    }
    event->ignore();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    applyDisplayWidth();
}

bool TMainForm::shutDown()
{
    if (SendingCount > 0
        && Ui().confirm(this, u"送信中のメールがあります。中断して終了しますか？"_qs, Buttons::YesNo) != Answer::Yes)
        return false;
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
        Ui().information(this, QString::number(pending)
                                   + u"個のアップデートファイルがあります\r\nマイドキュメント\\ヨルカナ フォルダを確認してください\r\n");

    SavePreferences();
    stopSendWorkers();
    stopUpdateCheck();
    CloseStore();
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
        wantedOuterSize_ = outer;
    }
    QPoint at = pos();
    const auto left = p.integer(u"left"_qs);
    const auto top = p.integer(u"top"_qs);
    if (left)
        at.setX(*left);
    if (top)
        at.setY(*top);
    if (left || top)
        move(at);

    ColumnSize = p.integer(u"ColumnSize"_qs).value_or(40);
    applyDisplayWidth();

    if (const auto v = p.integer(u"List1Width0"_qs))
        wantedListWidth_ = *v;
    for (int column = 0; column < 2; ++column)
        if (const auto v = p.integer(u"List1Width" + QString::number(column + 1)))
            ListView1->header()->resizeSection(column, *v);

    BuildMemberColumns();

    for (int column = 0; column < kHistoryColumns; ++column)
        if (const auto v = p.integer(u"List4Width" + QString::number(column + 1)))
            ListView4->header()->resizeSection(column, *v);
}

void TMainForm::SavePreferences()
{
    Preferences p;
    const QRect outer = frameGeometry();
    p.setInteger(u"Width"_qs, outer.width());
    p.setInteger(u"height"_qs, outer.height());
    p.setInteger(u"left"_qs, outer.x());
    p.setInteger(u"top"_qs, outer.y());

    p.setInteger(u"List1Width0"_qs, ListView1->width());
    for (int column = 0; column < 2; ++column)
        p.setInteger(u"List1Width" + QString::number(column + 1), ListView1->header()->sectionSize(column));

    storeMemberColumnWidths();

    for (int column = 0; column < kHistoryColumns; ++column)
        p.setInteger(u"List4Width" + QString::number(column + 1), ListView4->header()->sectionSize(column));
    p.sync();
}

// ---- Steps later work fills in ----


void TMainForm::LoadServerSettings()
{
    // Its outcome does not stop start-up: a missing or unreadable row leaves the copy
    // empty, and the send page refuses to send until the settings are made.
    try {
        QStringList problems;
        yorukana::LoadServerSettings(Settings, &problems);
        for (const QString& problem : problems)
            qWarning("%s", qUtf8Printable(problem));
    } catch (const Error& e) {
        qWarning("%s", qUtf8Printable(e.text()));
    }
}

// Reuse of an old issue: its subject and body replace the mail page's without asking.
void TMainForm::setMailText(const QString& subject, const QString& body)
{
    setMail(subject, body);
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

void TMainForm::setStatusText(int panel, const QString& text)
{
    QLabel* panels[] = {StatusPanel1, StatusPanel2, nullptr, StatusPanel4};
    if (panel >= 1 && panel <= 4 && panels[panel - 1])
        panels[panel - 1]->setText(text);
}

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

int TMainForm::senderTag() const
{
    return activeTag_;
}

void TMainForm::PageControl1Change(int index)
{
    if (PageControl1->widget(index) == TabSheet5)
        H1Click();
}

// ---- Commands ----

void TMainForm::C1Click()
{
    TConnDlg dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        LoadServerSettings();
}

void TMainForm::X2Click()
{
    close();
}

void TMainForm::Contents1Click()
{
    Ui().openUrl(QUrl::fromLocalFile(ManualPath()));
}

void TMainForm::N37Click()
{
    Ui().openUrl(QUrl(NewsPageAddress()));
}

void TMainForm::S6Click()
{
    Ui().openUrl(QUrl(HomePageAddress()));
}

void TMainForm::V1Click()
{
    TVerDlg dialog(this);
    dialog.exec();
}

}  // namespace yorukana
