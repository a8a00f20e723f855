#pragma once
// The desktop program's application object. Its event dispatch is the one place where a
// failure (yorukana::Error) that a command did not handle itself ends: the command stops
// at the failing step and the user sees the error's text in an error box.

#include <QApplication>

namespace yorukana {

class Error;

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an error that ended a command, over the active window.
void ReportError(const Error& error);

}  // namespace yorukana
