#include "update/UGetVersion.h"

#include "platform/ProgramVersion.h"
#include "store/Installation.h"
#include "store/Store.h"

#include <cstdio>

namespace yorukana {

TGetVersion::TGetVersion(QObject* parent) : BackgroundJob(parent) {}

void TGetVersion::start(QString serverAddress, QString versionText, QString folder)
{
    const std::atomic<bool>& stop = stopFlag();
    startWork(
        [this, serverAddress = std::move(serverAddress), versionText = std::move(versionText),
         folder = std::move(folder), &stop] {
            // Failures end the check without a word to the user; the result keeps them for
            // tests and the command line, and what was refused goes to standard error, the
            // desktop program's only log of the check.
            UpdateCheckResult result = RunUpdateCheck(serverAddress, versionText, folder, &stop);
            QStringList lines = result.refused;
            if (!result.failure.isEmpty())
                lines << u"途中で終えました: "_qs + result.failure;
            for (const QString& line : lines)
                std::fprintf(stderr, "%s\n", (u"更新の確認: "_qs + line).toLocal8Bit().constData());
            CloseThreadConnection();
            report([this, result = std::move(result)] { result_ = result; });
        },
        QThread::LowPriority);
}

std::unique_ptr<TGetVersion> StartUpdateCheck()
{
    const QString server = UpdateServerAddress();
    if (server.isEmpty())
        return nullptr;
    auto check = std::make_unique<TGetVersion>();
    check->start(server, ProgramVersionText(), UpdateFolder());
    return check;
}

}  // namespace yorukana
