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

// The permission bits of the file as stat gives them (0600 …), or -1 when it is not there.
int FileMode(const QString& path);

// Lets whatever is made while it lives be read by anyone (umask 0), so that a file made
// without a mode of its own shows it: files that hold members must still be the user's alone.
class OpenUmask {
public:
    OpenUmask();
    ~OpenUmask();
    OpenUmask(const OpenUmask&) = delete;
    OpenUmask& operator=(const OpenUmask&) = delete;

private:
    unsigned was_;
};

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
