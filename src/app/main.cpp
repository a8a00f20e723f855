// yorukana: the desktop program. One main window; it opens the store made by
// "yorukana-cli init" and ends at once when there is none.

#include "controls/Application.h"
#include "mainwindow/FMain.h"
#include "platform/CoreDumps.h"
#include "platform/Folders.h"
#include "store/Installation.h"

using namespace yorukana;

int main(int argc, char** argv)
{
    StopCoreDumpsUnlessAsked();
    PrepareBrowserEngine();
    TApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quenlit"));
    QCoreApplication::setApplicationName(QStringLiteral("DiviRidozave2"));
    ApplyInstallationOverrides(ApplyFolderOverrides(app.arguments().mid(1)));

    // Standard buttons read はい, いいえ and キャンセル, the calendar 2026年12月.
    UseJapanese(app);

    TMainForm main;
    if (!main.startUp())
        return 1;
    main.show();
    return app.exec();
}
