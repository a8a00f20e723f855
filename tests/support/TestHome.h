#pragma once
// Every test program runs in a private home: settings, data and documents go to a temp
// folder, so tests never read or write the user's own.

#include <QString>
#include <QTemporaryDir>

namespace yorukana::test {

// Points XDG_CONFIG_HOME, XDG_DATA_HOME, YORUKANA_DATA_DIR and YORUKANA_DOCUMENTS_DIR
// into a fresh temp folder. Call first thing in main(), before any QSettings is made.
void UsePrivateHome();

// The private home's root.
QString PrivateHome();

// A fresh store in its own temp folder, open on this thread for the fixture's lifetime.
class TempStore {
public:
    TempStore();
    ~TempStore();
    QString folder() const { return dir_.path() + u'/'; }
    QString path() const { return folder() + u"Yorukana.db"; }

private:
    QTemporaryDir dir_;
};

}  // namespace yorukana::test
