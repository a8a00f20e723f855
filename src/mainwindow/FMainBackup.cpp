// The main window's backup and restore commands of the "ファイル(&F)" menu.

#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "mainwindow/FMain.h"
#include "store/Backup.h"

namespace yorukana {

void TMainForm::B1Click()
{
    const QString path = Ui().saveFileName(this, u"bakファイル(*.bak)"_qs, u"bak"_qs);
    if (path.isEmpty())
        return;
    runCommand([&] {
        WaitCursor wait;
        BackupStore(path);
    });
}

void TMainForm::N46Click()
{
    const QString path = Ui().openFileName(this, u"BAKファイル(*.bak)"_qs, u"bak"_qs);
    if (path.isEmpty())
        return;
    if (Ui().confirm(this, u"現在のデータをバックアップデータで書き換えます。よろしいですか？"_qs, Buttons::YesNo) != Answer::Yes)
        return;
    bool restored = false;
    runCommand([&] {
        WaitCursor wait;
        RestoreBackup(path);
        restored = true;
    });
    // The windows keep what they show; the restored data appears after a restart.
    if (restored)
        Ui().information(this, u"ヨルカナを再起動してください"_qs);
}

}  // namespace yorukana
