#include "support/TestHome.h"

#include "store/Store.h"
#include "support/DnsServer.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include <sys/stat.h>

namespace yorukana::test {
namespace {
QTemporaryDir* home = nullptr;
}

void UsePrivateHome()
{
    if (home)
        return;
    home = new QTemporaryDir(QDir::tempPath() + u"/yorukana-test-XXXXXX");
    if (!home->isValid())
        throw std::runtime_error("cannot make a private home");
    const QString root = home->path();
    QDir().mkpath(root + u"/config");
    QDir().mkpath(root + u"/data");
    QDir().mkpath(root + u"/documents");
    qputenv("XDG_CONFIG_HOME", (root + u"/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + u"/data").toUtf8());
    qputenv("YORUKANA_DATA_DIR", (root + u"/data/yorukana").toUtf8());
    qputenv("YORUKANA_DOCUMENTS_DIR", (root + u"/documents/yorukana").toUtf8());
    // No session bus: passwords are sealed under a key in the private home, and no test
    // reaches the user's own keyring. The keyring tests start a private bus of their own.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The sender domain check after a test send asks a DNS server where nothing listens,
    // never the machine's resolver; a test that wants answers starts a DnsTestServer.
    UseNameserver(SilentNameserver());
}

int FileMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

OpenUmask::OpenUmask() : was_(::umask(0)) {}

OpenUmask::~OpenUmask()
{
    ::umask(mode_t(was_));
}

QString PrivateHome()
{
    return home ? home->path() : QString();
}

TempStore::TempStore()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temp folder");
    CreateStore(path());
    OpenStore(path());
}

TempStore::~TempStore()
{
    CloseStore();
}

}  // namespace yorukana::test
