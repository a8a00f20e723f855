// yorukana: the desktop program. One main window; it opens the store made by
// "yorukana-cli init" and ends at once when there is none.

#include "controls/Application.h"
#include "mainwindow/FMain.h"
#include "platform/Folders.h"
#include "store/Installation.h"

#include <QLibraryInfo>
#include <QTranslator>

using namespace yorukana;

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quenlit"));
    QCoreApplication::setApplicationName(QStringLiteral("DiviRidozave2"));
    ApplyInstallationOverrides(ApplyFolderOverrides(app.arguments().mid(1)));

    // Standard buttons read はい, いいえ and キャンセル.
    QTranslator qtTranslator;
    if (qtTranslator.load(u"qtbase_ja"_qs, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);

    TMainForm main;
    if (!main.startUp())
        return 1;
    main.show();
    return app.exec();
}
