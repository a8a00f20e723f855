#include "update/UGetVersion.h"

#include "platform/ProgramVersion.h"
#include "store/Installation.h"

#include <QDeadlineTimer>
#include <QPointer>

#include <cstdio>

namespace yorukana {
namespace {

// The check of this run, while its thread object exists (UI thread only).
QPointer<TGetVersion> running;

}  // namespace

TGetVersion::TGetVersion(QString serverAddress, QString versionText, QString folder, QObject* parent)
    : QThread(parent),
      serverAddress_(std::move(serverAddress)),
      versionText_(std::move(versionText)),
      folder_(std::move(folder))
{
}

void TGetVersion::run()
{
    // Failures end the check without a word to the user; the result keeps them for tests
    // and the command line, and what was refused goes to standard error, the desktop
    // program's only log of the check.
    result_ = RunUpdateCheck(serverAddress_, versionText_, folder_, &stop_);
    QStringList lines = result_.refused;
    if (!result_.failure.isEmpty())
        lines << u"途中で終えました: "_qs + result_.failure;
    for (const QString& line : lines)
        std::fprintf(stderr, "%s\n", (u"更新の確認: "_qs + line).toLocal8Bit().constData());
}

void StartUpdateCheck()
{
    const QString server = UpdateServerAddress();
    if (server.isEmpty() || running)
        return;
    auto* check = new TGetVersion(server, ProgramVersionText(), UpdateFolder());
    QObject::connect(check, &QThread::finished, check, &QObject::deleteLater);
    running = check;
    check->start(QThread::LowPriority);
}

bool StopUpdateCheck(int waitMs)
{
    if (!running)
        return true;
    running->requestStop();
    return running->wait(QDeadlineTimer(waitMs));
}

}  // namespace yorukana
