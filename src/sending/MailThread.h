#pragma once
// The send worker: one thread per recorded issue. It reads the issue and its recipients
// from the store (the recipients as a stream, one row at a time), sends through one open
// connection, reports progress, writes the addresses that failed to an error log and
// applies the post-send updates. The same run serves the command line on its own thread.

#include "sending/Conditions.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace yorukana {

// ---- Text of the messages ----

// True when the body holds any of the six placeholders.
bool HasInsertions(const QString& body);

// One recipient row as the worker reads it.
struct Recipient {
    QString address;  // UserAdrs
    QString name;     // UserName, empty for NULL
    QString url;
    qint64 count1 = 0;
    qint64 count2 = 0;
    QString date1;    // "yyyymmdd" or empty
    QString date2;
    int userIdx = 0;
};

// The body with the placeholders the stored body holds replaced by the member's values.
QString PersonaliseBody(const QString& body, const Recipient& member, const QDate& today = QDate::currentDate());

// A member date "yyyymmdd" as a calendar date; empty text gives today. Text that is no
// real day gives an invalid date.
QDate MemberDateValue(const QString& dateText, const QDate& today = QDate::currentDate());

// The folder of send error logs, ending with "/".
QString SendErrorLogFolder();

// The error log's path for a run that writes it at that moment.
QString SendErrorLogPath(const QDateTime& moment);

// The line a run stopped by the closing program leaves in its log.
QString StoppedRunLine();

// ---- What the worker sends through ----

// One message, before the message builder makes it into bytes.
struct OutgoingMessage {
    QString fromName;     // Owner
    QString fromAddress;  // Adrs
    QString subject;      // Title
    QString body;         // decoded and, when personal, personalised
    QString toName;       // Atena: with toAddress one recipient; alone the name with "<>"
    QString toAddress;    // empty in group sending
    QStringList envelope; // the addresses of the transaction
};

struct DeliveryResult {
    bool sent = false;        // DATA accepted for at least one recipient
    QStringList refused;      // envelope addresses the server refused; never delivered
    QString error;            // why nothing was sent
};

// An open connection, or a folder a dry run writes into.
class SendChannel {
public:
    virtual ~SendChannel() = default;
    // One mail transaction. Never throws: a failure is in the result.
    virtual DeliveryResult deliver(const OutgoingMessage& message) = 0;
    virtual void close() noexcept = 0;
};

// Connects for one issue; nullptr after reporting the failure through the reporter.
class SendReporter;
using ChannelFactory = std::function<std::unique_ptr<SendChannel>(SendReporter&)>;

// What the worker tells whoever started it. The main window answers on its own thread.
class SendReporter {
public:
    virtual ~SendReporter() = default;
    // Recipients handled since the last report; returns once they are counted.
    virtual void progress(int count) = 0;
    // The connection failed; text is the whole message of the error box.
    virtual void connectionFailed(const QString& text) = 0;
    // The last act of a run.
    virtual void ended() = 0;
};

enum class SendMode { Personal, Individual, Group };

// What one run did, for the command line and the tests.
struct SendOutcome {
    bool recipientsFound = false;
    bool connected = false;
    bool stopped = false;
    bool updatesApplied = false;
    std::optional<SendMode> mode;
    int messagesSent = 0;
    int accepted = 0;          // members whose address the server took
    int failed = 0;            // members whose address it refused or whose message failed
    int skipped = 0;           // members passed over for an address that is no address
    QStringList errors;        // the lines of the error log
    QString errorLogPath;      // empty when no log was written (or it could not be)
};

inline constexpr int kGroupSize = 51;
inline constexpr int kProgressStep = 26;

// The whole run for issue (magIdx, magCnt) on the calling thread, with the calling
// thread's store connection. stop is read before each recipient row.
SendOutcome SendIssue(int magIdx, int magCnt, const ChannelFactory& connect, SendReporter& reporter,
                      const std::atomic<bool>& stop);

// What a send would do, without recording: the members the clause selects get the
// message built from subject and body (as typed); nothing in the store changes and no
// error log is written. A cancel stops the reading of the members (ConditionCancelled).
SendOutcome DryRunIssue(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                        const ChannelFactory& connect, SendReporter& reporter, const CancelFlag* cancel = nullptr);

// ---- The worker thread ----

class TMailThread : public QThread {
    Q_OBJECT
public:
    TMailThread(int magIdx, int magCnt, ChannelFactory connect, std::unique_ptr<SendReporter> reporter);
    ~TMailThread() override;

    void requestStop() { stop_ = true; }
    const SendOutcome& outcome() const { return outcome_; }

protected:
    void run() override;

private:
    int magIdx_;
    int magCnt_;
    ChannelFactory connect_;
    std::unique_ptr<SendReporter> reporter_;
    std::atomic<bool> stop_{false};
    SendOutcome outcome_;
};

// Starts the worker of a recorded issue; it frees itself when it ends. Call on the
// thread that later stops and waits for the workers (the user-interface thread).
TMailThread* StartSendWorker(int magIdx, int magCnt, ChannelFactory connect, std::unique_ptr<SendReporter> reporter);

// Workers started and not yet ended.
int RunningSendWorkers();

// Asks every running worker to stop at its next recipient row.
void RequestStopSendWorkers();

// Waits until every worker has ended, running whileWaiting between short waits: workers
// report progress with calls the waiting thread must answer.
void WaitForSendWorkers(const std::function<void()>& whileWaiting);

}  // namespace yorukana
