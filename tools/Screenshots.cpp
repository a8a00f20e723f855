// yorukana-screenshots: the desktop program's main window on the store it is given, saved
// as main.png into the folder YORUKANA_SCREENSHOT_DIR names, plus one PNG per name listed
// (comma-separated) in YORUKANA_SCREENSHOT_DIALOGS; then it closes. scripts/screenshot.sh
// runs it on a sample store under Xvfb. A window added later gets a line in Shots().

#include "compose/FColSetDlg.h"
#include "compose/FSignDlg.h"
#include "compose/Insertions.h"
#include "compose/Signatures.h"
#include "controls/Application.h"
#include "history/FHistDlg.h"
#include "mainwindow/FHistoryPage.h"
#include "mainwindow/FMagzineDlg.h"
#include "mainwindow/FMailPage.h"
#include "mainwindow/FMain.h"
#include "mainwindow/FMemberPage.h"
#include "mainwindow/FVerDlg.h"
#include "mainwindow/MemberList.h"
#include "members/FUserDlg.h"
#include "platform/Folders.h"
#include "store/Installation.h"
#include "sending/FSQLEditDlg.h"
#include "sending/FScanDlg.h"
#include "sending/MailThread.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QDir>
#include <QItemSelectionModel>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>

#include <functional>
#include <map>

using namespace yorukana;

namespace {

// Returns false when the PNG cannot be written, for instance because the folder does not exist.
// The file name is used as given, so two shots with the same name overwrite each other.
bool Save(QWidget* window, const QString& folder, const QString& name)
{
    // Nothing here runs app.exec(), so the show, layout and paint events queued by the caller are
    // handled only now. Without this call grab() could catch a window whose contents are not yet
    // up to date.
    QApplication::processEvents();
    return window->grab().save(folder + u'/' + name + u".png");
}

bool SaveMenu(QMenu* menu, const QPoint& at, const QString& folder, const QString& name)
{
    // popup() returns at once, where exec() would wait for a choice and the picture would never be
    // taken. The menu is hidden again before the next one opens.
    menu->popup(at);
    const bool saved = Save(menu, folder, name);
    menu->hide();
    return saved;
}

// Makes the first magazine of the list the current one, as a click on it does.
void SelectFirstMagazine(TMainForm& main)
{
    // Replaces the selection with the whole first row. When that row is already selected, Qt emits
    // no selectionChanged, so a second shot in the same run does not trigger whatever listens to
    // it again.
    main.magazineList()->selectionModel()->select(main.magazineModel()->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// An issue as a publisher writes it, with the insertions of the list.
QString SampleIssueBody(const QString& sign)
{
    // One moment serves every insertion, so the dates in the body agree with each other even when
    // the run crosses midnight.
    const QDateTime now = QDateTime::currentDateTime();
    return InsertionText(InsertionEntry::MemberName, now) + u" 様\r\n\r\n"
           + u"いつも週刊ヨルカナ通信をお読みいただき、ありがとうございます。\r\n"
           + InsertionText(InsertionEntry::EraDate, now) + InsertionText(InsertionEntry::ShortDayName, now)
           + u" 号をお届けします。今週は春の特集として、季節の料理と散歩道をご紹介します。\r\n\r\n"
           + u"■ 今週のポイント： " + InsertionText(InsertionEntry::Count1, now) + u" 点\r\n"
           + u"■ ご登録日： " + InsertionText(InsertionEntry::UserDate1, now) + u"\r\n"
           + u"■ ホームページ： " + InsertionText(InsertionEntry::Url, now) + u"\r\n\r\n"
           + InsertionText(InsertionEntry::Signature, now, MagazineSignatureFile(sign));
}

// Brings the "履歴" page of the first magazine to the front, which loads its issues.
void ShowHistoryPage(TMainForm& main)
{
    // The magazine comes first, so that the page loads that magazine's issues when it is brought
    // forward. If the history page is already in front, setCurrentWidget() changes nothing and
    // emits no signal.
    SelectFirstMagazine(main);
    main.pages()->setCurrentWidget(main.historyPage());
}

// Each shot shows one window over the main window, saves it and closes it again.
using Shot = std::function<bool(TMainForm& main, const QString& folder)>;

// Keys are the names accepted in YORUKANA_SCREENSHOT_DIALOGS, and each shot saves under its own
// key, except "menus", which writes menu1.png, menu2.png and so on, plus popup.png. The map is
// built on the first call and kept. Its order does not matter, as shots run in the order the
// variable lists them.
const std::map<QString, Shot>& Shots()
{
    static const std::map<QString, Shot> shots = {
        {u"version"_qs,
         [](TMainForm& main, const QString& folder) {
             // Dialogs live on the stack and are opened with show(), since exec() would block. The
             // return value is computed before the dialog is destroyed, so the picture is complete
             // by then.
             TVerDlg dialog(&main);
             dialog.show();
             return Save(&dialog, folder, u"version"_qs);
         }},
        {u"menus"_qs,
         [](TMainForm& main, const QString& folder) {
             // Both &= and the & in the return evaluate their right side even after a failure, so
             // one menu that cannot be saved does not keep the others from being tried.
             bool saved = true;
             int number = 0;
             // Numbers follow the menu bar from 1. Each top-level action must own a submenu,
             // because its menu is used without a check.
             for (QAction* top : main.menuBar()->actions())
                 saved &= SaveMenu(top->menu(), main.mapToGlobal(QPoint(0, 0)), folder,
                                   u"menu" + QString::number(++number));
             return saved & SaveMenu(main.memberPage()->popupMenu(), main.mapToGlobal(QPoint(0, 0)), folder, u"popup"_qs);
         }},
        {u"members"_qs,
         [](TMainForm& main, const QString& folder) {
             SelectFirstMagazine(main);
             main.pages()->setCurrentWidget(main.memberPage());
             return Save(&main, folder, u"members"_qs);
         }},
        {u"magazine"_qs,
         [](TMainForm& main, const QString& folder) {
             SelectFirstMagazine(main);
             TMagzineDlg dialog(main.state().currentMagazine(), &main);
             dialog.show();
             return Save(&dialog, folder, u"magazine"_qs);
         }},
        {u"member"_qs,
         [](TMainForm& main, const QString& folder) {
             SelectFirstMagazine(main);
             // With an empty member list there is no row 0 to ask, so the dialog gets -1 in place
             // of a member's index.
             const int userIdx = main.memberPage()->model()->rowCount() ? main.memberPage()->model()->userIdx(0) : -1;
             TUserDlg dialog(main.state().currentMagazine(), userIdx, main.state().fieldNames(), &main);
             dialog.show();
             return Save(&dialog, folder, u"member"_qs);
         }},
        {u"mail"_qs,
         [](TMainForm& main, const QString& folder) {
             SelectFirstMagazine(main);
             main.pages()->setCurrentWidget(main.mailPage());
             main.mailPage()->setMail(u"週刊ヨルカナ通信 第12号 春の特集"_qs, SampleIssueBody(main.state().currentSign()));
             // findText() wants the exact label. If the list's wording changes it returns -1,
             // which clears the box, and the shot is still saved without an error.
             main.mailPage()->insertionList()->setCurrentIndex(main.mailPage()->insertionList()->findText(u"日付 - 年号yy年mm月dd日"_qs));
             return Save(&main, folder, u"mail"_qs);
         }},
        {u"colset"_qs,
         [](TMainForm& main, const QString& folder) {
             TColSetDlg dialog(&main);
             dialog.show();
             return Save(&dialog, folder, u"colset"_qs);
         }},
        {u"sign"_qs,
         [](TMainForm& main, const QString& folder) {
             TSignDlg dialog(&main);
             // value(0) yields an empty default when there are no signature files, where indexing
             // an empty list would be invalid.
             dialog.start(ListSignatureFiles().value(0));
             dialog.show();
             return Save(&dialog, folder, u"sign"_qs);
         }},
        {u"history"_qs,
         [](TMainForm& main, const QString& folder) {
             ShowHistoryPage(main);
             main.historyPage()->list()->selectionModel()->select(
                 main.historyPage()->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
             return Save(&main, folder, u"history"_qs);
         }},
        {u"recipients"_qs,
         [](TMainForm& main, const QString& folder) {
             ShowHistoryPage(main);
             // The number is read from the second column of the first issue's row. Without a valid
             // number there, toInt() gives 0 and the dialog still opens.
             const int magCnt = main.historyPage()->model()->index(0, 1).data().toInt();
             THistDlg dialog(main.state().currentMagazine(), magCnt, HistMode::Recipients, QString(), &main);
             dialog.show();
             return Save(&dialog, folder, u"recipients"_qs);
         }},
        {u"progress"_qs,
         [](TMainForm& main, const QString& folder) {
             // A send half done, so the percentage reads across the bar's end, under the
             // line an earlier send left.
             SelectFirstMagazine(main);
             main.pages()->setCurrentWidget(main.sendPage());
             main.showResult(u"送信完了: 57 人 (失敗 2 人)  エラーログ: "_qs
                             + QDir::toNativeSeparators(SendErrorLogPath(QDateTime::currentDateTime())));
             // No send is running; the counters are set by hand. 59 of 120 is about 49 %.
             main.sendingCount() = 1;
             main.setProgress(120, 59);
             main.refreshProgress();
             const bool saved = Save(&main, folder, u"progress"_qs);
             // The main window is shared by all shots, so the counters and the result line are put
             // back before the next shot or the final close() sees them.
             main.sendingCount() = 0;
             main.setProgress(0, 0);
             main.showResult(QString());
             return saved;
         }},
        {u"returned"_qs,
         [](TMainForm& main, const QString& folder) {
             SelectFirstMagazine(main);
             TScanDlg dialog(main.state().currentMagazine(), &main);
             dialog.show();
             return Save(&dialog, folder, u"returned"_qs);
         }},
        {u"condition"_qs,
         [](TMainForm& main, const QString& folder) {
             SelectFirstMagazine(main);
             TSQLEditDlg dialog(main.state().fieldNames(),
                                u"フラグ１ = ON \r\n AND  \r\n日付１(月日) >= '0405' \r\n"_qs, &main);
             dialog.chooseField(5);
             dialog.show();
             return Save(&dialog, folder, u"condition"_qs);
         }},
    };
    return shots;
}

// Returns the exit code: 0 only when every picture was saved. Shots share one main window, so the
// page and selection one leaves behind are what the next starts from.
int TakeScreenshots(TMainForm& main, const QString& folder)
{
    QDir().mkpath(folder);
    // Taken before any shot changes the page or selection. A folder that could not be made shows
    // up here as a failed save.
    bool saved = Save(&main, folder, u"main"_qs);
    // An unset variable gives an empty list, so only main.png is written. "mail, sign," gives
    // "mail" and " sign", and the space is trimmed at the lookup.
    const QStringList names = qEnvironmentVariable("YORUKANA_SCREENSHOT_DIALOGS").split(u',', Qt::SkipEmptyParts);
    for (const QString& name : names) {
        const auto shot = Shots().find(name.trimmed());
        if (shot == Shots().end()) {
            qWarning("no screenshot named %s", qPrintable(name));
            // An unknown name makes the run fail in the end, but the remaining shots are still
            // taken.
            saved = false;
            continue;
        }
        saved &= shot->second(main, folder);
    }
    main.close();
    return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    PrepareBrowserEngine();
    TApplication app(argc, argv);
    // QSettings objects made without names use these two to find their file, so they are set
    // before the overrides and the main window.
    QCoreApplication::setOrganizationName(QStringLiteral("quenlit"));
    QCoreApplication::setApplicationName(QStringLiteral("DiviRidozave2"));
    // mid(1) drops the program's name. The folder overrides take the arguments first, and what
    // they return goes on to the installation overrides, all before the main window starts up.
    ApplyInstallationOverrides(ApplyFolderOverrides(app.arguments().mid(1)));
    UseJapanese(app);

    // Checked before the main window is made, so a call without a folder ends with 2, while a
    // failed start or a failed picture ends with 1.
    const QString folder = qEnvironmentVariable("YORUKANA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        qWarning("YORUKANA_SCREENSHOT_DIR names no folder");
        return 2;
    }
    TMainForm main;
    if (!main.startUp())
        return 1;
    main.show();
    return TakeScreenshots(main, folder);
}
