#pragma once
// The hourglass over store work of the main window: shown for the guard's lifetime, so
// the normal cursor comes back however the work ends.

#include <QApplication>

namespace yorukana {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace yorukana
