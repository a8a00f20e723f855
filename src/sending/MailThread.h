#pragma once
// The send worker: one thread per recorded issue. It reads the issue and its recipients
// from the store batch by batch, sends through one connection (opened again when it is
// lost) or, one message per member, through several held by threads of their own that do
// nothing but SMTP, records what became of each recipient as the replies come, applies the
// post-send changes to the rows it tried, reports progress and writes the addresses that
// failed to an error log. A resumed send goes through the rows not yet accepted. The same
// run serves the command line on its own thread.

#include "compose/Insertions.h"
#include "mail/DkimSigner.h"
#include "mail/MailMessage.h"
#include "platform/BackgroundJob.h"
#include "sending/Conditions.h"
#include "sending/HtmlIssue.h"
#include "sending/RecipientOutcomes.h"
#include "sending/SendBatches.h"
#include "sending/SendPacing.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace yorukana {

// ---- Text of the messages ----

// True when the body holds any of the placeholders ("[unsubscribe]" among them).
bool HasInsertions(const QString& body);

// The body with the placeholders the stored body holds replaced by the member's values;
// "[unsubscribe]" by `unsubscribe`, the member's text of sending/Unsubscribe.h.
QString PersonaliseBody(const QString& body, const Recipient& member, const QDate& today = QDate::currentDate(),
                        const QString& unsubscribe = QString());

// What one placeholder becomes for the member, as the text part shows it.
QString PlaceholderValue(Placeholder placeholder, const Recipient& member, const QDate& today,
                         const QString& unsubscribe);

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
    QString html;         // the HTML part for this message; empty for text alone
    QString toName;       // Atena: with toAddress one recipient; alone a group with no members
    QString toAddress;    // empty in group sending
    QStringList envelope; // the addresses of the transaction
    ListFields list;      // List-Id and List-Unsubscribe, per member or for the group
    QString messageIdTag; // names the issue in the Message-ID; empty outside an issue's send
    bool utf8WhenNeeded = true;  // the magazine's UTF-8 choice (store/MagazineRecord.h)
    // Signs the message as it is built, on the thread of the channel that sends it; null
    // when the From domain has no DKIM key that signs.
    std::shared_ptr<const DkimSigner> signer;
};

// What became of one message.
struct DeliveryResult {
    QList<RowOutcome> outcomes;  // one per envelope address, in order
    QStringList reasons;         // per address: the server's reply or why it failed; empty when accepted
    // The channel can carry no more messages: the connection was lost or the server said it
    // is closing (421).
    bool connectionLost = false;
};

// An open connection, or a folder a dry run writes into.
class SendChannel {
public:
    virtual ~SendChannel() = default;
    // One mail transaction. Never throws: a failure is in the result.
    virtual DeliveryResult deliver(const OutgoingMessage& message) = 0;
    // The message that will most likely follow the next one delivered: a channel may build
    // (and sign) it while that one waits for the server. Never throws; a guess that was
    // wrong costs only the work.
    virtual void prepare(const OutgoingMessage& next) { Q_UNUSED(next); }
    virtual void close() noexcept = 0;
};

// Connects for one issue, and again after a lost connection; throws Error with the whole
// message of the error box ("SMTPの接続エラー ..." and so on). Called on the run's thread,
// where it may read the store. The run hands it its stop request, so that the connection's
// waits end as soon as a stop is asked for (the window closing while the server is
// silent); an opener that does not wait on anything may leave it out.
//
// A factory may also offer several connections at once (spread()): the run asks once, on
// its thread, and gets their number and an opener that reads nothing from the store, for
// the threads that hold those connections. A plain function offers one.
class ChannelFactory {
public:
    // stop: the run's stop request; null when there is none.
    using Open = std::function<std::unique_ptr<SendChannel>(const std::atomic<bool>* stop)>;
    struct Spread {
        int connections = 1;
        Open open;  // callable on any thread; empty with one connection
    };

    ChannelFactory() = default;
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, ChannelFactory>
                 && (std::is_invocable_r_v<std::unique_ptr<SendChannel>, F&, const std::atomic<bool>*>
                     || std::is_invocable_r_v<std::unique_ptr<SendChannel>, F&>))
    ChannelFactory(F open) : open_(Adapted(std::move(open)))
    {
    }
    ChannelFactory(Open open, std::function<Spread()> spread) : open_(std::move(open)), spread_(std::move(spread)) {}

    std::unique_ptr<SendChannel> operator()(const std::atomic<bool>* stop = nullptr) const { return open_(stop); }
    Spread spread() const { return spread_ ? spread_() : Spread{}; }

private:
    template <typename F>
    static Open Adapted(F open)
    {
        if constexpr (std::is_invocable_r_v<std::unique_ptr<SendChannel>, F&, const std::atomic<bool>*>)
            return Open(std::move(open));
        else
            return [open = std::move(open)](const std::atomic<bool>*) mutable -> std::unique_ptr<SendChannel> { return open(); };
    }

    Open open_;
    std::function<Spread()> spread_;
};

// What a run tells whoever started it, on the run's thread.
class SendReporter {
public:
    virtual ~SendReporter() = default;
    // Recipients handled since the last report.
    virtual void progress(int count) = 0;
    // The first connection failed; text is the whole message of the error box. Nothing
    // was sent.
    virtual void connectionFailed(const QString& text) = 0;
    // The run ended before every recipient was tried (the server stayed away, the store
    // failed, ...): text says why. The recipients not reached are left for a resumed send.
    virtual void stoppedEarly(const QString& text) = 0;
    // The run waits for a cap of the server settings until then, or (an invalid time) goes
    // on after such a wait.
    virtual void waiting(const QDateTime& until) { Q_UNUSED(until); }
    // The same, for the minutes around the hour that "毎時 0 分前後を避ける" keeps free.
    virtual void waitingForTopOfHour(const QDateTime& until) { waiting(until); }
};

enum class SendMode { Personal, Individual, Group };

// What one run did, for the command line and the tests.
struct SendOutcome {
    bool recipientsFound = false;
    bool connected = false;
    bool stopped = false;      // the stop request left recipients untried
    std::optional<SendMode> mode;
    int messagesSent = 0;
    int accepted = 0;          // members whose address the server took
    int failed = 0;            // members refused (5xx, or no plain mailbox) or whose message failed
    int unknown = 0;           // members whose message went out without a verdict: maybe sent
    int skipped = 0;           // members passed over for an address that is no address
    int reconnects = 0;        // connections opened again after one was lost
    int connections = 0;       // connections the run sent through at once (0 before the first)
    QString stoppedEarly;      // why the run ended before every recipient was tried
    // Valid when the day's cap ended the run: the rest may go from then on. Not a failure:
    // the rows not reached are untried, for a resumed send.
    QDateTime capReachedUntil;
    // Valid when the end of the sending hours ended the run: the rest may go from their
    // next start on, as for the day's cap.
    QDateTime pausedUntil;
    int waits = 0;             // times the run waited for a minute's or an hour's cap
    // The rows the run did not reach, for a resumed send: counted when it ended before them
    // (a stop, the day's cap, a server gone, a journal that could not be written).
    qint64 remaining = 0;
    QStringList errors;        // the lines of the error log
    QString errorLogPath;      // empty when no log was written (or it could not be)
    QString errorLogProblem;   // the log's path and why it could not be written
};

inline constexpr int kGroupSize = 51;
inline constexpr int kProgressStep = 26;

// How a run paces itself.
struct SendPolicy {
    // Pauses before each new connection after one was lost. The run gives up, leaving the
    // rest untried, when they are used up without a message getting a verdict between.
    QList<int> reconnectPausesMs{2000, 10000, 30000};
    // A batch is sized to take about this long, and ended early past twice as long.
    int batchMs = 1000;
    // Recipients per batch: what a power cut may leave unknown (a kill leaves only the
    // messages that were out), against a commit to the disk per batch.
    int maxBatch = 1000;
    int firstBatch = 20;  // recipients in the first batch (one group in group sending)
    // The time the caps are kept by; null for the computer's (sending/SendPacing.h).
    SendClock* clock = nullptr;
};

// What to send.
struct SendJob {
    int magIdx = 0;
    int magCnt = 0;
    // Set for a resumed send: the rows not yet accepted, of members not paused now.
    std::optional<ResumeChoice> resume;
    // Set when the way of sending was settled before the run (a scheduled issue keeps the
    // magazine's "個別に送信" of the moment it was confirmed); else the magazine's now.
    std::optional<bool> individual;
};

// The whole run for the job on the calling thread, with the calling thread's store
// connection. stop is read before each recipient row. Never throws: whatever ends it
// early is in the outcome, the error log and reporter.stoppedEarly (or
// reporter.connectionFailed when the first connection failed). When connect spreads over
// several connections, personal and individual sending hand each batch's messages to
// them; the outcomes, the log lines and the progress still come in row order, as through
// one, and the store is read and written on the calling thread alone.
SendOutcome SendIssue(const SendJob& job, const ChannelFactory& connect, SendReporter& reporter,
                      const std::atomic<bool>& stop, const SendPolicy& policy = {});
inline SendOutcome SendIssue(int magIdx, int magCnt, const ChannelFactory& connect, SendReporter& reporter,
                             const std::atomic<bool>& stop)
{
    return SendIssue(SendJob{magIdx, magCnt, std::nullopt}, connect, reporter, stop);
}

// What a send would do, without recording: the members the clause selects get the
// message built from subject and body (as typed), with the HTML part when html is set
// ({{date}} today); nothing in the store changes and no error log is written. A cancel
// stops the reading of the members (ConditionCancelled).
SendOutcome DryRunIssue(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                        const std::optional<IssueHtml>& html, const ChannelFactory& connect, SendReporter& reporter,
                        const CancelFlag* cancel = nullptr);
inline SendOutcome DryRunIssue(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                               const ChannelFactory& connect, SendReporter& reporter, const CancelFlag* cancel = nullptr)
{
    return DryRunIssue(magIdx, clause, subject, body, std::nullopt, connect, reporter, cancel);
}

// The status-bar line of a send that ended: "送信完了: N 人 (失敗 M 人)" with the members
// the server took and those it refused or that had no usable address, those without a
// verdict when there are any, and the error log when one was written, or why it could not
// be. A run that ended before every recipient was tried says "送信中断", why (the closing
// program, the day's cap, the end of the sending hours) and how many remain. Empty when
// it never connected: its error box says all there is.
QString SendEndLine(const SendOutcome& outcome);

// The log line of a recipient that did not get the issue: its address (control
// characters shown) and why.
QString ErrorLogLine(const QString& address, const QString& reason);

// ---- The worker ----

// The send worker of one recorded issue: SendIssue on a thread of its own, held by
// whoever starts it (the main window). What the run reports arrives as its signals on
// the holder's thread; the run never waits for that thread, so a stop is requestStop()
// and wait().
class TMailThread : public BackgroundJob {
    Q_OBJECT
public:
    // Destroying it requests a stop and waits for the run: it ends at its next recipient
    // row.
    explicit TMailThread(QObject* parent = nullptr);

    // Starts the run, once; connect the signals first.
    void start(SendJob job, ChannelFactory connect, SendPolicy policy = {});
    const SendJob& job() const { return job_; }
    // What the run did; whole once ended() was delivered.
    const SendOutcome& outcome() const { return outcome_; }

Q_SIGNALS:
    // Recipients handled since the last report, in the steps the run reports them.
    void progress(int count);
    // As SendReporter::connectionFailed and SendReporter::stoppedEarly.
    void connectionFailed(const QString& text);
    void stoppedEarly(const QString& text);
    // As SendReporter::waiting and SendReporter::waitingForTopOfHour.
    void waiting(const QDateTime& until);
    void waitingForTopOfHour(const QDateTime& until);

private:
    SendJob job_;
    SendOutcome outcome_;
};

}  // namespace yorukana
