#include "controls/Application.h"

#include "controls/UserInterface.h"
#include "platform/Error.h"

namespace yorukana {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Error& e) {
        ReportError(e);
    } catch (const std::exception& e) {
        ReportError(Error(QString::fromLocal8Bit(e.what())));
    }
    return false;
}

void ReportError(const Error& error)
{
    Ui().error(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow(),
               error.text());
}

void RunCommand(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Error& e) {
        ReportError(e);
    }
}

}  // namespace yorukana
