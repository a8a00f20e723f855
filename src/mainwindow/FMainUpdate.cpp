// The main window's part in the update check: started once when the window is first
// shown, and stopped before the store closes.

#include "mainwindow/FMain.h"
#include "update/UGetVersion.h"

namespace yorukana {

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

}  // namespace yorukana
