// Every dialog in every mode the program opens it, and every command of the main window:
// each button, link, menu item and tool button is activated once on a fresh window, the
// questions answered yes, the files asked for given, the dialogs it opens closed again,
// and the program must still be there afterwards. A new dialog joins by one line in
// Dialogs(); a new menu command joins by itself (and by one line in CommandDialogs() when
// it opens a dialog).
//
// Nothing leaves the machine: the stored SMTP server is a loopback port that refuses
// every connection, passwords are sealed in the private home (no session bus, no
// keyring), pages and files go to the scripted Ui() instead of the desktop, and no update
// server is set.

#include "GuiTest.h"
#include "DialogHelpers.h"
#include "ScriptedUi.h"

#include "compose/FColSetDlg.h"
#include "compose/FSignDlg.h"
#include "compose/Signatures.h"
#include "controls/ByteLimitEdit.h"
#include "controls/ChoiceConfirmDialog.h"
#include "controls/FindDialog.h"
#include "history/FHistDlg.h"
#include "mainwindow/FDispOptDlg.h"
#include "mainwindow/FHistoryPage.h"
#include "mainwindow/FMagzineDlg.h"
#include "mainwindow/FMailPage.h"
#include "mainwindow/FMain.h"
#include "mainwindow/FMemberPage.h"
#include "mainwindow/FSendPage.h"
#include "mainwindow/FVerDlg.h"
#include "mainwindow/Magazines.h"
#include "mainwindow/MemberList.h"
#include "members/FCountDlg.h"
#include "members/FDateDlg.h"
#include "members/FImportDlg.h"
#include "members/FProgressDlg.h"
#include "members/FUserDlg.h"
#include "members/MemberStore.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "sending/DkimKeys.h"
#include "sending/FConnDlg.h"
#include "sending/FDkimDlg.h"
#include "sending/FSQLEditDlg.h"
#include "sending/FScheduleDlg.h"
#include "sending/FScanDlg.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "sending/ScanAccount.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidgetAction>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace yorukana;
using test::ScriptedUi;

namespace {

// What every window opens on: one magazine with members, a signature, a sent issue, a
// kept condition, stored server settings, and a CSV file to import.
struct World {
    // The -1 defaults stand until makeWorld() fills them; the cases read them when a dialog is
    // made, not when the table of dialogs is built.
    int magIdx = -1;
    int userIdx = -1;
    int magCnt = -1;
    QStringList fieldNames;
    QString csvFile;
    QString savedFile;
    // The target clause built from nothing but today's date. The same clause records the issue and
    // opens the history dialog on its targets.
    TargetClause everyone;
    int closedPort = 0;
};

// One thing a user can activate in a window.
struct Control {
    // Used for the log and for failure messages; controls are picked by their position in the
    // list.
    QString name;
    std::function<void()> activate;
};

// Walks a menu depth first and appends its leaf actions. `seen` is shared between calls, so an
// action that sits in a menu and on a tool bar becomes one control, at the place it was met first.
void AddActions(const QList<QAction*>& actions, QSet<QAction*>& seen, std::vector<Control>& out)
{
    for (QAction* action : actions) {
        if (action->isSeparator() || !action->isVisible() || seen.contains(action))
            continue;
        // Marked before the submenu and enabled checks, so a submenu is walked once and a disabled
        // action is not looked at again through another bar or menu.
        seen.insert(action);
        if (QMenu* menu = action->menu()) {
            AddActions(menu->actions(), seen, out);
            continue;
        }
        if (!action->isEnabled())
            continue;
        // The list outlives what it points to: activating a control may destroy the window and its
        // actions, and the guarded pointer then turns the call into nothing.
        QPointer<QAction> p = action;
        out.push_back({u"action " + action->text(), [p] {
                           if (p)
                               p->trigger();
                       }});
    }
}

// The buttons, links, menu items and tool buttons of a shown window that a user can
// reach, in the order the window made them. Windows it holds hidden (an editor it opens
// later) are not its own controls.
std::vector<Control> Controls(QWidget& window)
{
    std::vector<Control> controls;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // findChildren() also returns buttons of windows parented to this one, which the window()
        // test drops. isVisibleTo() asks whether the button would show together with the window,
        // so a button on a hidden page is left out.
        if (button->window() != &window || !button->isVisibleTo(&window) || !button->isEnabled())
            continue;
        if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->defaultAction())
            continue;  // a tool bar's action, activated below
        QPointer<QAbstractButton> p = button;
        controls.push_back({u"button " + button->text() + u' ' + button->objectName(), [p] {
                                if (p)
                                    p->click();
                            }});
    }
    // Captures the href of an anchor written with double quotes: <a href="help"> gives help.
    static const QRegularExpression link(u"<a\\s[^>]*href=\"([^\"]*)\""_qs);
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->window() != &window || !label->isVisibleTo(&window))
            continue;
        // One control per anchor, so a label holding two links gives two controls with the same
        // object name but different hrefs.
        for (auto m = link.globalMatch(label->text()); m.hasNext();) {
            const QString href = m.next().captured(1);
            QPointer<QLabel> p = label;
            // The label's signal is emitted directly, so no mouse position over the anchor text
            // has to be worked out.
            controls.push_back({u"link " + href + u' ' + label->objectName(), [p, href] {
                                    if (p)
                                        Q_EMIT p->linkActivated(href);
                                }});
        }
    }
    // One set for the three loops below. The menu bar comes first, so an action shown again on a
    // tool bar or in a pop-up is already seen there.
    QSet<QAction*> seen;
    for (QMenuBar* bar : window.findChildren<QMenuBar*>())
        if (bar->window() == &window)
            AddActions(bar->actions(), seen, controls);
    for (QToolBar* bar : window.findChildren<QToolBar*>())
        if (bar->window() == &window && bar->isVisibleTo(&window))
            AddActions(bar->actions(), seen, controls);
    // Pop-up menus of the window's own controls (a menu is a window of its own).
    for (QMenu* menu : window.findChildren<QMenu*>())
        if (menu->parentWidget() && menu->parentWidget()->window() == &window)
            AddActions(menu->actions(), seen, controls);
    return controls;
}

// A dialog is rejected, as by its Cancel or Esc, so that its caller gets the rejected result;
// another window goes through close() and can still answer its close event.
void CloseAsAUserWould(QWidget* window)
{
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

// While it lives, every modal window that opens is closed again as a user would close
// it, except `kept`. With `press`, the first modal window that opens is the one the
// command under test opened: its control number `press` is activated first.
class ModalDriver {
public:
    // `kept` is the window under test, left open while what it opens is closed; null keeps none.
    // `press` is a zero-based position in the list Controls() returns for the first modal window.
    // The driver has to live until the work is settled, because its timer and the posted
    // activation both use it.
    explicit ModalDriver(QWidget* kept, std::optional<int> press = std::nullopt) : kept_(kept), press_(press)
    {
        // A dialog run with exec() blocks the code that opened it but runs its own event loop,
        // which still delivers this timer. That is how tick() reaches a dialog while the command
        // that opened it has not yet returned.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
        timer_.start(2);
    }
    // True from the moment the activation is posted until the control's handler has returned,
    // including the time it spends in a nested dialog.
    bool busy() const { return activating_; }
    // The first modal window (with press): it is gone once its command has ended.
    bool sawOne() const { return pressed_; }
    // Becomes null when the dialog is destroyed, so tick() does not compare against a dead
    // address. The class name and number of controls are copied because they are read after the
    // dialog has gone.
    QPointer<QWidget> opened;
    QString openedClass;
    int openedControls = -1;

private:
    void tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // The opened dialog is left alone while its control runs. A further dialog opened by that
        // control is a different active modal window, so it passes this test and is closed below.
        // Once the control has returned, the opened dialog is closed by a later tick.
        if (!modal || modal == kept_ || (modal == opened && activating_))
            return;
        if (press_ && !pressed_) {
            // Set before anything else so that only the first modal window is pressed; later ones
            // are just closed.
            pressed_ = true;
            opened = modal;
            openedClass = QString::fromLatin1(modal->metaObject()->className());
            std::vector<Control> controls = Controls(*modal);
            openedControls = int(controls.size());
            // False for a dialog without controls: press 0 is not below 0, so the dialog is closed
            // at once and openedControls reports 0.
            if (*press_ < openedControls) {
                activating_ = true;
                qInfo("  in %s: %s", modal->metaObject()->className(), qPrintable(controls[size_t(*press_)].name));
                // Posted instead of called here, because the control may open a nested dialog and
                // block. tick() has to return first, as the timer does not re-enter its own
                // running handler and nobody would close that nested dialog.
                QTimer::singleShot(0, modal, [this, control = controls[size_t(*press_)]] {
                    control.activate();
                    activating_ = false;
                });
                return;
            }
        }
        // Reached on each tick while the window stays active, so a dialog that refuses to close
        // the first time is asked again 2 ms later.
        CloseAsAUserWould(modal);
    }

    QPointer<QWidget> kept_;
    std::optional<int> press_;
    bool pressed_ = false;
    bool activating_ = false;
    QTimer timer_;
};

// Waits until the work a control started has ended: no hourglass, no modal window but
// the kept one, no send of the main window running.
bool Settle(const ModalDriver& driver, QWidget* kept, TMainForm* form = nullptr)
{
    // Lets the 2 ms timer and posted events run a few times first. Without it the condition below
    // could already hold before the work has begun, and the wait would end too early.
    QTest::qWait(10);
    return QTest::qWaitFor(
        [&] {
            // With `kept` null no modal window at all may remain. The driver has to be alive
            // meanwhile, since it is what closes them. After 60 seconds the wait gives up and
            // returns false.
            QWidget* modal = QApplication::activeModalWidget();
            return !driver.busy() && !QApplication::overrideCursor() && (!modal || modal == kept)
                && (!form || form->sendingCount() == 0);
        },
        60000);
}

// The program is still there when its store still answers.
bool StoreAnswers()
{
    // The open check comes first, so the query is not run on a closed store. Zero counts as an
    // answer, because a control may have deleted the only magazine.
    return StoreIsOpen() && SelectInteger(u"select count(*) from Magzine"_qs) >= 0;
}

// One row of the test. `make` is called again for each control of the dialog, so it must give a
// new window each time that opens with the same number of controls.
struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>(const World&)> make;
    // Run once the dialog is shown, for fields its showing sets.
    std::function<void(QWidget&)> shown = {};
};

// Returns the base pointer so that lambdas making different dialogs all fit DialogCase::make.
template <class D, class... A>
std::unique_ptr<QWidget> Make(A&&... arguments)
{
    return std::make_unique<D>(std::forward<A>(arguments)...);
}

// Every dialog, once for every way the program opens it.
const std::vector<DialogCase>& Dialogs()
{
    // Built once, before any world exists, which is why the lambdas take the world as an argument.
    // The test rows hold positions in this vector.
    static const std::vector<DialogCase> dialogs = {
        {"magazine: add", [](const World&) { return Make<TMagzineDlg>(); }},
        {"magazine: edit", [](const World& w) { return Make<TMagzineDlg>(w.magIdx); }},
        {"member: add", [](const World& w) { return Make<TUserDlg>(w.magIdx, -1, w.fieldNames); }},
        {"member: add dropped text",
         [](const World& w) {
             // Kept under its own type until the fields are filled, since nameEdit() and
             // addressEdit() are not reachable through QWidget.
             auto d = std::make_unique<TUserDlg>(w.magIdx, -1, w.fieldNames);
             d->nameEdit()->setText(u"山田花子"_qs);
             d->addressEdit()->setText(u"hanako@example.jp"_qs);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {"member: edit", [](const World& w) { return Make<TUserDlg>(w.magIdx, w.userIdx, w.fieldNames); }},
        {"counter of members", [](const World& w) { return Make<TCountDlg>(w.fieldNames.value(3)); }},
        {"date of members", [](const World& w) { return Make<TDateDlg>(w.fieldNames.value(5)); }},
        {"date: history up to", [](const World&) { return Make<TDateDlg>(u"削除日付"_qs); }},
        {"display options", [](const World& w) { return Make<TDispOptDlg>(w.magIdx, w.fieldNames); }},
        {"import", [](const World& w) { return Make<TImportDlg>(w.fieldNames); }},
        {"import: encoding to choose",
         [](const World& w) {
             // The first two samples have the same text in both readings, each with a replacement
             // character; the third differs between its two readings. The dialog thus gets both
             // kinds of line.
             const EncodingDoubt doubt{{3, u"Caf\uFFFD,cafe@example.jp"_qs, u"Caf\uFFFD,cafe@example.jp"_qs},
                                       {3, u"Caf\uFFFD,cafe@example.jp"_qs, u"Caf\uFFFD,cafe@example.jp"_qs},
                                       {2, u"田中,tanaka@example.jp"_qs, u"逕ｰ荳ｭ,tanaka@example.jp"_qs}};
             return std::unique_ptr<QWidget>(std::make_unique<TImportDlg>(w.fieldNames, nullptr, doubt));
         }},
        {"progress", [](const World&) { return Make<TProgressDlg>(u"インポート中"_qs); }},
        {"display width", [](const World&) { return Make<TColSetDlg>(); }},
        {"signature: new",
         [](const World&) {
             auto d = std::make_unique<TSignDlg>();
             // An empty name starts a new signature; the case below passes the name of the one
             // makeWorld() saved.
             d->start(QString());
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {"signature: stored",
         [](const World&) {
             auto d = std::make_unique<TSignDlg>();
             d->start(u"署名.txt"_qs);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {"condition: none kept", [](const World& w) { return Make<TSQLEditDlg>(w.fieldNames, QString()); }},
        {"condition: kept", [](const World& w) { return Make<TSQLEditDlg>(w.fieldNames, w.fieldNames[0] + u" = ON"); }},
        {"history: recipients",
         [](const World& w) { return Make<THistDlg>(w.magIdx, w.magCnt, HistMode::Recipients, QString()); }},
        {"history: targets", [](const World& w) { return Make<THistDlg>(w.magIdx, w.everyone, nullptr); }},
        {"connection", [](const World&) { return Make<TConnDlg>(); }},
        {"connection: test address typed", [](const World&) { return Make<TConnDlg>(); },
         [](QWidget& d) { d.findChild<QLineEdit*>(u"Edit7"_qs)->setText(u"test@example.jp"_qs); }},
        {"returned mail: no account", [](const World& w) { return Make<TScanDlg>(w.magIdx); }},
        {"returned mail: account set",
         [](const World& w) {
             // The loopback port of the server settings, which refuses every connection.
             ScanAccount account;
             account.server = u"127.0.0.1"_qs;
             account.port = w.closedPort;
             account.user = u"bounce"_qs;
             account.password = u"secret"_qs;
             // The dialog is handed only the magazine, so the account has to be stored before it
             // is made. Each row starts with a fresh store, so the case without an account is not
             // affected.
             SaveScanAccount(account);
             return Make<TScanDlg>(w.magIdx);
         }},
        {"returned mail: no magazine", [](const World&) { return Make<TScanDlg>(-1); }},
        {"version", [](const World&) { return Make<TVerDlg>(); }},
        {"schedule: an issue's time",
         [](const World&) {
             return Make<TScheduleDlg>(TScheduleDlg::Mode::Schedule, TScheduleDlg::DefaultTime(QDateTime::currentDateTime()),
                                       u"「今月の号」の対象者: 2 人"_qs);
         }},
        {"schedule: an entry's new time",
         [](const World&) {
             return Make<TScheduleDlg>(TScheduleDlg::Mode::Move, QDateTime::currentDateTime().addDays(1),
                                       u"予約 1「今月の号」"_qs);
         }},
        {"schedule: an entry's subject and body",
         [](const World& w) {
             // Built by hand, as makeWorld() schedules nothing; the magazine it names does exist.
             ScheduleEntry entry;
             entry.id = 1;
             entry.magIdx = w.magIdx;
             entry.issue.subject = u"今月の号"_qs;
             entry.issue.body = u"本文"_qs;
             return Make<TScheduleEditDlg>(entry, u"無条件"_qs);
         }},
        // Each opening starts from the same keys: a control may have made or removed one.
        {"DKIM: no key",
         [](const World&) {
             ExecuteSql(u"delete from DkimKey"_qs);
             return Make<TDkimDlg>(u"owner@example.jp"_qs);
         }},
        {"DKIM: a key waiting",
         [](const World&) {
             ExecuteSql(u"delete from DkimKey"_qs);
             // The domain is that of the owner address passed to the dialog below, so the key
             // belongs to the address the dialog is opened for.
             CreateDkimKeys(u"example.jp"_qs, QString(), DkimAlgorithm::Rsa);
             return Make<TDkimDlg>(u"owner@example.jp"_qs);
         }},
        {"confirmation with choices: unsent rest of an issue",
         [](const World&) {
             return Make<ChoiceConfirmDialog>(u"発行番号 1「第1号」の未送信分を送信します。"_qs,
                                              QList<UserInterface::Choice>{{u"結果不明の 3 人にも送る"_qs, false},
                                                                           {QString(), false}});
         }},
        {"find", [](const World&) { return Make<FindDialog>(); },
         [](QWidget& d) { static_cast<FindDialog&>(d).setFindText(u"example"_qs); }},
    };
    return dialogs;
}

// The dialog each command of the main window opens; commands not named open none.
const std::map<QString, QString>& CommandDialogs()
{
    // Keys are Command::key: an action's object name, or the phrase Commands() gives to what is
    // not an action. Values are class names as the meta-object reports them, namespace included. A
    // command that opens a dialog without having a line here fails, because the test then expects
    // no dialog.
    static const std::map<QString, QString> dialogs = {
        {u"A2"_qs, u"yorukana::TMagzineDlg"_qs},      {u"E2"_qs, u"yorukana::TMagzineDlg"_qs},
        {u"I1"_qs, u"yorukana::TImportDlg"_qs},       {u"K1"_qs, u"yorukana::TColSetDlg"_qs},
        {u"C1"_qs, u"yorukana::TConnDlg"_qs},         {u"A1"_qs, u"yorukana::TUserDlg"_qs},
        {u"B2"_qs, u"yorukana::TScanDlg"_qs},
        {u"E3"_qs, u"yorukana::TUserDlg"_qs},         {u"N15"_qs, u"yorukana::TCountDlg"_qs},
        {u"Counter2"_qs, u"yorukana::TCountDlg"_qs},  {u"N16"_qs, u"yorukana::TDateDlg"_qs},
        {u"Date2"_qs, u"yorukana::TDateDlg"_qs},      {u"Reset6"_qs, u"yorukana::TDateDlg"_qs},
        {u"Reset7"_qs, u"yorukana::TDateDlg"_qs},     {u"Find1"_qs, u"yorukana::FindDialog"_qs},
        {u"O1"_qs, u"yorukana::TDispOptDlg"_qs},      {u"S1"_qs, u"yorukana::THistDlg"_qs},
        {u"D4"_qs, u"yorukana::TDateDlg"_qs},         {u"V1"_qs, u"yorukana::TVerDlg"_qs},
        {u"PopupAdd"_qs, u"yorukana::TUserDlg"_qs},   {u"PopupEdit"_qs, u"yorukana::TUserDlg"_qs},
        {u"PopupCounter1"_qs, u"yorukana::TCountDlg"_qs}, {u"PopupCounter2"_qs, u"yorukana::TCountDlg"_qs},
        {u"PopupDate1"_qs, u"yorukana::TDateDlg"_qs}, {u"PopupDate2"_qs, u"yorukana::TDateDlg"_qs},
        {u"ToolButton2"_qs, u"yorukana::TUserDlg"_qs}, {u"ToolButton3"_qs, u"yorukana::TUserDlg"_qs},
        {u"ToolButton5"_qs, u"yorukana::FindDialog"_qs},
        {u"magazine list double-click"_qs, u"yorukana::TMagzineDlg"_qs},
        {u"member list double-click"_qs, u"yorukana::TUserDlg"_qs},
        {u"text dropped on the member list"_qs, u"yorukana::TUserDlg"_qs},
        {u"send page 詳細設定..."_qs, u"yorukana::TSQLEditDlg"_qs},
        {u"send page 対象者表示..."_qs, u"yorukana::THistDlg"_qs},
    };
    return dialogs;
}

// A command is run several times on one window, once for each control of the dialog it opens, so
// `run` must be repeatable.
struct Command {
    QString key;    // the action's name, or what the user does
    QString label;  // where it is
    std::function<void()> run;
};

// Unlike AddActions(), this takes hidden and disabled actions too. The list is built once without
// a selection, to name the rows, and again with a magazine and a member selected; leaving actions
// out by their state could shift the positions between the two.
void AddMenuCommands(const QMenu* menu, const QString& path, QSet<QAction*>& seen, std::vector<Command>& out)
{
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || seen.contains(action))
            continue;
        seen.insert(action);
        // The path of titles leading to the action, such as "pop-up > " and its text; it becomes
        // part of the row name.
        const QString here = path + u" > " + action->text();
        if (action->menu()) {
            AddMenuCommands(action->menu(), here, seen, out);
            continue;
        }
        QPointer<QAction> p = action;
        out.push_back({action->objectName(), here, [p] {
                           if (p)
                               p->trigger();
                       }});
    }
}

// Every command of the main window: its menus, the member list's pop-up menu, the tool
// bar, the send page's buttons, double-clicks and a drop.
std::vector<Command> Commands(TMainForm& form)
{
    // A row is a position in this vector, so the order must be the same for each new form: menus,
    // pop-up, tool bars, then the fixed entries.
    std::vector<Command> commands;
    QSet<QAction*> seen;
    for (QAction* top : form.menuBar()->actions())
        if (top->menu())
            AddMenuCommands(top->menu(), top->text(), seen, commands);
    AddMenuCommands(form.memberPage()->popupMenu(), u"pop-up"_qs, seen, commands);
    for (QToolBar* bar : form.findChildren<QToolBar*>())
        for (QAction* action : bar->actions()) {
            // An embedded widget has no command of its own to trigger, and an action already
            // listed from a menu would only repeat that row.
            if (action->isSeparator() || qobject_cast<QWidgetAction*>(action) || seen.contains(action))
                continue;
            QPointer<QAction> p = action;
            commands.push_back({action->objectName(), u"tool bar > " + action->text(), [p] {
                                    if (p)
                                        p->trigger();
                                }});
        }
    // The lambdas keep this pointer, so the commands must not be run after the form is gone.
    TMainForm* f = &form;
    // The free condition is chosen inside the command itself, so the button meets the same choice
    // on each repeat, whatever the previous run left selected.
    commands.push_back({u"send page 詳細設定..."_qs, u"send page > 詳細設定..."_qs, [f] {
                            test::Control<QRadioButton>(f->sendPage(), u"Condition" + QString::number(kFreeCondition))
                                ->click();
                            test::Control<QPushButton>(f->sendPage(), u"Button2"_qs)->click();
                        }});
    commands.push_back({u"send page 対象者表示..."_qs, u"send page > 対象者表示..."_qs,
                        [f] { test::Control<QPushButton>(f->sendPage(), u"Button4"_qs)->click(); }});
    commands.push_back({u"send page 確認用に送信..."_qs, u"send page > 確認用に送信..."_qs,
                        [f] { test::Control<QPushButton>(f->sendPage(), u"Button5"_qs)->click(); }});
    // This starts a send, which is why Settle() is given the form and waits for sendingCount() to
    // reach zero.
    commands.push_back({u"send page メール送信"_qs, u"send page > メール送信"_qs,
                        [f] { test::Control<QPushButton>(f->sendPage(), u"Button1"_qs)->click(); }});
    // The view's signal is emitted with the first row, so the list needs at least one magazine,
    // which makeWorld() provides.
    commands.push_back({u"magazine list double-click"_qs, u"magazine list double-click"_qs,
                        [f] { Q_EMIT f->magazineList()->doubleClicked(f->magazineModel()->index(0, 0)); }});
    commands.push_back({u"member list double-click"_qs, u"member list double-click"_qs,
                        [f] { Q_EMIT f->memberPage()->list()->doubleClicked(f->memberPage()->model()->index(0, 0)); }});
    // The handler is called with the text itself; no drag or drop event is made.
    commands.push_back({u"text dropped on the member list"_qs, u"text dropped on the member list"_qs,
                        [f] { f->memberPage()->OleDropTarget1Drop(u"山田花子 <hanako@example.jp>"_qs); }});
    return commands;
}

}  // namespace

class EveryDialogTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;
    // Filled anew before each row; controls within one row share it and the store, so what one
    // control changed is there for the next.
    World world;
    // Made once and held for the whole run, so the port stays the same in all stored settings.
    std::unique_ptr<test::ClosedPort> closedPort;
    QTemporaryDir files;

    // A fresh store at the program's own place (the main window opens it there).
    void makeWorld()
    {
        // Opened first, because the inserts below go to the open store. `ui` and `closedPort` must
        // be set by then too, as they are used further down.
        test::OpenFreshDataStore();

        MagazineRecord magazine;
        magazine.name = u"週刊テスト"_qs;
        magazine.owner = u"発行者"_qs;
        magazine.address = u"owner@example.jp"_qs;
        magazine.atena = u"読者各位"_qs;
        magazine.sign = u"署名.txt"_qs;
        // The order matters: three flags, two counters, two dates. The dialog cases take name 3
        // for a counter and name 5 for a date.
        magazine.fieldNames = {u"会員"_qs, u"有料"_qs, u"旧"_qs, u"購入回数"_qs, u"点数"_qs, u"誕生日"_qs, u"入会日"_qs};
        world.magIdx = InsertMagazine(magazine);
        world.fieldNames = magazine.fieldNames;
        // The folder has to exist before the signature is saved into it. The magazine above
        // already names this signature.
        QVERIFY(EnsureFolder(SignatureFolder()));
        SaveSignature(u"署名.txt"_qs, u"-- \r\n発行者"_qs);
        for (int i = 1; i <= 3; ++i) {
            MemberValues v;
            v.name = u"会員" + QString::number(i);
            v.address = u"m" + QString::number(i) + u"@example.jp";
            v.url = u"https://example.jp/" + QString::number(i);
            // Members 1 and 2 are active and member 3 is paused, so the lists hold both kinds. The
            // counters run from 1 to 3.
            v.paused = i == 3;
            v.flags[0] = true;
            v.counters[0] = i;
            v.dates[0] = u"20240401"_qs;
            const int userIdx = InsertMember(world.magIdx, v, u"20240101"_qs);
            if (i == 1)
                world.userIdx = userIdx;
        }
        // Nothing but the date is set, so the other inputs keep their defaults and the clause
        // carries no condition chosen here.
        ConditionInputs everyone;
        everyone.date = QDate::currentDate();
        const TargetCondition target = BuildTargetClause(everyone, world.magIdx, world.fieldNames);
        world.everyone = target.clause;
        IssueToRecord issue;
        issue.magIdx = world.magIdx;
        issue.target = target;
        issue.count = CountTargets(target.clause);
        issue.subject = u"第1号"_qs;
        issue.body = u"[member name] 様\r\n本文"_qs;
        // The number returned identifies the issue for the history dialog. It has to be above
        // zero, or the rows using it would open on nothing.
        world.magCnt = RecordIssue(issue);
        QVERIFY(world.magCnt > 0);

        ServerSettings server;
        server.smtpServer = u"127.0.0.1"_qs;
        server.smtpPort = closedPort->port();
        // Authentication is on and has a user and password, so a send has complete settings and
        // gets as far as the refused connection.
        server.smtpAuth = true;
        server.smtpUser = u"user"_qs;
        server.smtpPassword = u"secret"_qs;
        server.popServer = u"127.0.0.1"_qs;
        server.popPort = closedPort->port();
        world.closedPort = closedPort->port();
        server.popUser = u"user"_qs;
        server.popPassword = u"secret"_qs;
        SaveServerSettings(server, {});

        world.csvFile = files.path() + u"/members.csv";
        QFile csv(world.csvFile);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write(ToCp932(u"山田太郎,yamada@example.jp\r\n佐藤,m1@example.jp\r\n"_qs));
        csv.close();
        world.savedFile = files.path() + u"/saved.txt";

        ui->agree = true;
        ui->openOtherwise = world.csvFile;
        ui->saveOtherwise = world.savedFile;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before anything that opens a store or saves a password, so that both land in the
        // private home.
        test::UsePrivateHome();
        qputenv("YORUKANA_SECRET_STORE", "sealed");
        qunsetenv("YORUKANA_UPDATE_SERVER");
        closedPort = std::make_unique<test::ClosedPort>();
    }
    void init()
    {
        // Has to precede makeWorld(), which sets the answers on `ui`.
        ui = &ScriptedUi::install();
        makeWorld();
    }
    void cleanup()
    {
        ScriptedUi::uninstall();
        CloseStore();
    }

    void everyControlOfEveryDialog_data()
    {
        QTest::addColumn<int>("dialog");
        for (size_t i = 0; i < Dialogs().size(); ++i)
            QTest::newRow(Dialogs()[i].name) << int(i);
    }
    void everyControlOfEveryDialog()
    {
        QFETCH(int, dialog);
        const DialogCase& c = Dialogs()[size_t(dialog)];
        // Unknown until the first window has been built; the loop condition lets that first pass
        // through. With 5 controls the window is made 5 times, for i from 0 to 4.
        int count = -1;
        for (int i = 0; count < 0 || i < count; ++i) {
            // A new window for each control, because the one before may have closed or changed its
            // window.
            std::unique_ptr<QWidget> window = c.make(world);
            window->show();
            if (c.shown)
                c.shown(*window);
            std::vector<Control> controls = Controls(*window);
            if (count < 0) {
                count = int(controls.size());
                // A dialog without controls has nothing to activate, so the row ends here and
                // passes.
                if (count == 0)
                    break;
            }
            // Position i names the same control only while the number stays equal. If one control
            // changed the store so that the dialog opened with 5 controls instead of 6, the row
            // fails here instead of testing the wrong one.
            QCOMPARE(int(controls.size()), count);
            // Logged before the activation, so that after a crash the last line names the control
            // that caused it.
            qInfo("%s: %s", c.name, qPrintable(controls[size_t(i)].name));
            // Declared after the window, so it is destroyed first and its timer never runs against
            // a window already gone.
            ModalDriver driver(window.get());
            controls[size_t(i)].activate();
            QVERIFY2(Settle(driver, window.get()), qPrintable(controls[size_t(i)].name));
            QVERIFY(StoreAnswers());
        }
    }

    void everyCommandOfTheMainWindow_data()
    {
        QTest::addColumn<int>("command");
        // Qt Test calls a data function before init(), so the world needed to list the commands is
        // set up here and taken down again at the end.
        ui = &ScriptedUi::install();
        makeWorld();
        TMainForm form;
        QVERIFY(form.startUp());
        const std::vector<Command> commands = Commands(form);
        for (size_t i = 0; i < commands.size(); ++i)
            QTest::newRow(qPrintable(commands[i].label + u" [" + commands[i].key + u']')) << int(i);
        ScriptedUi::uninstall();
        CloseStore();
    }
    void everyCommandOfTheMainWindow()
    {
        QFETCH(int, command);
        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        // Selecting the row is what makes the magazine current; the commands that work on a
        // magazine or its members depend on it, and the next line checks it.
        form.magazineList()->selectionModel()->select(form.magazineModel()->index(0, 0),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCOMPARE(form.state().currentMagazine(), world.magIdx);
        // A sent issue is selected for the history commands, then a member on the member page,
        // which stays the current page when the command runs.
        form.pages()->setCurrentWidget(form.historyPage());
        QVERIFY(form.historyPage()->model()->rowCount() > 0);
        form.historyPage()->list()->selectionModel()->select(form.historyPage()->model()->index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        form.pages()->setCurrentWidget(form.memberPage());
        form.memberPage()->list()->selectionModel()->select(form.memberPage()->model()->index(0, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Gives the send commands a subject and a body to work with.
        form.mailPage()->setMail(u"第2号"_qs, u"[member name] 様\r\n本文"_qs);
        // Built again for this form, since the commands hold pointers into it; the position must
        // still match the row named in the data function.
        const std::vector<Command> commands = Commands(form);
        const Command& c = commands[size_t(command)];

        // The command again for each control of the dialog it opens.
        QString opened;
        int count = -1;
        // For a dialog with 4 controls the command runs 4 times on this same form, k from 0 to 3.
        // The first run finds the number, and each later run sets it again.
        for (int k = 0; count < 0 || k < count; ++k) {
            qInfo("%s: control %d", qPrintable(c.label), k);
            // Remembers what was already on screen, so that a window appearing during the command
            // can be told from the main window.
            QSet<QWidget*> shownBefore;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    shownBefore.insert(w);
            bool modal = false;
            {
                // No window is kept: the first modal one gets its control k pressed and is then
                // closed. The block ends this driver before the modeless windows are handled,
                // where a second driver must keep one open.
                ModalDriver driver(nullptr, k);
                c.run();
                QVERIFY(Settle(driver, nullptr, &form));
                if (driver.sawOne()) {
                    modal = true;
                    opened = driver.openedClass;
                    count = driver.openedControls;
                }
            }
            // A window that is not modal (the find dialog) is still open after the command.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // After a modal dialog this loop does nothing, as the driver has already pressed
                // the control and recorded class and count.
                if (modal || !w->isVisible() || shownBefore.contains(w) || !qobject_cast<QDialog*>(w))
                    continue;
                opened = QString::fromLatin1(w->metaObject()->className());
                std::vector<Control> controls = Controls(*w);
                count = int(controls.size());
                if (k < count) {
                    qInfo("  in %s: %s", qPrintable(opened), qPrintable(controls[size_t(k)].name));
                    ModalDriver driver(w);
                    controls[size_t(k)].activate();
                    QVERIFY(Settle(driver, w, &form));
                }
                // The control may have closed the window itself. One left open would be in
                // shownBefore on the next run and no longer be recognised as opened by the
                // command.
                if (w->isVisible())
                    CloseAsAUserWould(w);
            }
            // A command that closes the main window ends the program's work, so the store is not
            // asked then.
            if (form.isVisible())
                QVERIFY(StoreAnswers());
            // No dialog appeared, so there are no controls to go through and one run is enough;
            // without this the loop would not end.
            if (count < 0)
                break;
        }
        // A key without a line in the table expects the empty name that `opened` keeps when no
        // dialog came up, so both a missing dialog and an unexpected one fail.
        const auto expected = CommandDialogs().find(c.key);
        QCOMPARE(opened, expected == CommandDialogs().end() ? QString() : expected->second);
    }
};

GUI_TEST(EveryDialogTest)
#include "tst_everydialog.moc"
