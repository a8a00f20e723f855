#pragma once
// The desktop program's application object. Its event dispatch is the one place where a
// failure (yorukana::Error) that a command did not handle itself ends: the command stops
// at the failing step and the user sees the error's text in an error box.

#include <QApplication>

#include <functional>

namespace yorukana {

class Error;

// What the browser engine of the mail page's preview needs before the application object
// is made: contexts its renderer shares with the windows' and, when the program runs as
// root, its processes without their sandbox, which cannot start as root (the preview runs
// no script of the mail). Call first in main().
void PrepareBrowserEngine();

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Qt's own texts (standard buttons, file dialogs, the calendar) from Qt's Japanese
// translation, and the Japanese locale for month names and date order, whatever the
// desktop's locale: every other text of the program is Japanese. False when the
// translation is not installed (the texts then stay English, the locale is set anyway).
bool UseJapanese(QCoreApplication& app);

// Shows an error that ended a command, over the active window.
void ReportError(const Error& error);

// Runs one command's store work; a failure ends it with its text in an error box.
void RunCommand(const std::function<void()>& work);

}  // namespace yorukana
