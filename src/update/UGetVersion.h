#pragma once
// The update check on a thread of its own, once per run. The thread talks to the store
// through its own connection and to the network through its own access manager; it
// touches no window and frees itself when it ends.

#include "update/UpdateCheck.h"

#include <QThread>

#include <atomic>

namespace yorukana {

class TGetVersion : public QThread {
    Q_OBJECT
public:
    TGetVersion(QString serverAddress, QString versionText, QString folder, QObject* parent = nullptr);

    // Ends a transfer under way and skips the downloads not yet begun.
    void requestStop() { stop_ = true; }
    // What the check did; read it once the thread has finished.
    const UpdateCheckResult& result() const { return result_; }

protected:
    void run() override;

private:
    QString serverAddress_;
    QString versionText_;
    QString folder_;
    std::atomic<bool> stop_{false};
    UpdateCheckResult result_;
};

// Starts the check for the running program against UpdateServerAddress and returns at
// once; with no server address set there is no check. Call on the thread that owns the
// application's event loop, which frees the finished thread.
void StartUpdateCheck();

// Asks a check still running to stop and waits for it at most waitMs milliseconds.
// Returns true when no check runs any longer. The closing main window calls it before the
// store closes.
bool StopUpdateCheck(int waitMs);

}  // namespace yorukana
