/*
 * Sets up Qt for the program and turns exceptions into error boxes. An Error inside RunCommand is
 * reported there; one that escapes an event handler reaches notify, which reports it and lets the
 * event loop go on.
 */
#include "controls/Application.h"

#include "controls/UserInterface.h"
#include "platform/Error.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <new>

#include <unistd.h>

namespace yorukana {

void PrepareBrowserEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // The handlers run from specific to general: bad_alloc derives from std::exception and would
    // otherwise get the general message.
    try {
        return QApplication::notify(receiver, event);
    } catch (const Error& e) {
        ReportError(e);
    } catch (const std::bad_alloc&) {
        ReportError(Error(u"メモリが足りないため、操作を中断しました。"_qs));
    } catch (const std::exception& e) {
        ReportError(Error(u"予期しないエラーで操作を中断しました ("_qs + QString::fromLocal8Bit(e.what()) + u")"));
    }
    return false;
}

bool UseJapanese(QCoreApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* translator = new QTranslator(&app);
    if (!translator->load(u"qtbase_ja"_qs, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void ReportError(const Error& error)
{
    // The active modal dialog comes first, so the box belongs to the dialog that is blocking other
    // windows.
    Ui().error(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow(),
               error.text());
}

void RunCommand(const std::function<void()>& work)
{
    try {
        // Other exception types pass through to the caller. After a reported Error this function
        // returns normally, so the caller's next statement still runs.
        work();
    } catch (const Error& e) {
        ReportError(e);
    }
}

}  // namespace yorukana
