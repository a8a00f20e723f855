#pragma once
// The update check on a thread of its own, once per run of the desktop program. The
// work talks to the store through its own connection and to the network through its own
// access manager; it touches no window. The main window holds the check and stops it
// before the store closes.

#include "platform/BackgroundJob.h"
#include "update/UpdateCheck.h"

namespace yorukana {

class TGetVersion : public BackgroundJob {
    Q_OBJECT
public:
    // Destroying it ends a transfer under way, skips the downloads not yet begun and waits
    // for the check.
    explicit TGetVersion(QObject* parent = nullptr);

    // Starts the check, once. A stop request ends a transfer under way and skips the
    // downloads not yet begun.
    void start(QString serverAddress, QString versionText, QString folder);
    // What the check did; whole once ended() was delivered.
    const UpdateCheckResult& result() const { return result_; }

private:
    UpdateCheckResult result_;
};

// Starts the check for the running program against UpdateServerAddress; with no server
// address set there is none and the result is null.
std::unique_ptr<TGetVersion> StartUpdateCheck();

}  // namespace yorukana
