#include "sending/MailThread.h"

#include "mail/SmtpClient.h"
#include "members/AddressText.h"
#include "platform/ByteLock.h"
#include "platform/DisplayText.h"
#include "platform/Folders.h"
#include "platform/LogFile.h"
#include "platform/PlainText.h"
#include "platform/TextFile.h"
#include "sending/DkimKeys.h"
#include "sending/IssueRecord.h"
#include "sending/SendJournal.h"
#include "sending/Unsubscribe.h"
#include "store/MagazineRecord.h"
#include "store/Store.h"
#include "store/StoreIdentity.h"
#include "store/StoreLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace yorukana {
namespace {

QString MemberDateText(const QString& stored, const QDate& today)
{
    const QDate date = MemberDateValue(stored, today);
    // A date that is no real day is shown as it is stored rather than as a wrong day.
    if (!date.isValid())
        return stored;
    return QString::number(date.year()) + u"年" + QString::number(date.month()) + u"月" + QString::number(date.day())
           + u"日";
}

struct WrittenLog {
    QString path;     // empty when it could not be written
    QString problem;  // why not
};

// A second run in the same second writes the same name; its lines go after the first's.
WrittenLog WriteErrorLog(const QStringList& lines)
{
    const QString path = SendErrorLogPath(QDateTime::currentDateTime());
    try {
        // A folder that cannot be made shows in the write's reason (a file of its name).
        EnsureFolder(SendErrorLogFolder());
        QString text;
        if (QFileInfo::exists(path))
            text = ReadTextFile(path);
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
        text += lines.join(u'\n') + u'\n';
        // UTF-8, whatever an earlier run of the same second wrote: names and server
        // replies of any script read back in any editor.
        WriteLogFile(path, text);
        return {path, QString()};
    } catch (const Error& e) {
        return {QString(), e.text()};
    }
}

}  // namespace

bool HasInsertions(const QString& body)
{
    for (int p = 0; p < kPlaceholderCount; ++p)
        if (body.contains(PlaceholderText(Placeholder(p))))
            return true;
    return false;
}

QString PlaceholderValue(Placeholder placeholder, const Recipient& m, const QDate& today, const QString& unsubscribe)
{
    switch (placeholder) {
    case Placeholder::MemberName: return m.name;
    case Placeholder::Url: return m.url;
    case Placeholder::Count1: return FormatCounter(m.count1);
    case Placeholder::Count2: return FormatCounter(m.count2);
    case Placeholder::UserDate1: return MemberDateText(m.date1, today);
    case Placeholder::UserDate2: return MemberDateText(m.date2, today);
    case Placeholder::Unsubscribe: return unsubscribe;
    }
    return {};
}

QString PersonaliseBody(const QString& body, const Recipient& m, const QDate& today, const QString& unsubscribe)
{
    // Only what the stored body holds is replaced, so a member name that itself contains
    // a placeholder is not filled in unless the body asked for that value too.
    QString text = body;
    for (int p = 0; p < kPlaceholderCount; ++p) {
        const QString token = PlaceholderText(Placeholder(p));
        if (body.contains(token))
            text.replace(token, PlaceholderValue(Placeholder(p), m, today, unsubscribe));
    }
    return text;
}

QDate MemberDateValue(const QString& dateText, const QDate& today)
{
    if (dateText.isEmpty())
        return today;
    if (dateText.size() != 8)
        return {};
    bool y = false, m = false, d = false;
    const QDate date(dateText.left(4).toInt(&y), dateText.mid(4, 2).toInt(&m), dateText.mid(6, 2).toInt(&d));
    return y && m && d ? date : QDate();
}

QString SendErrorLogFolder()
{
    return DocumentsFolder() + u"エラーログ/";
}

QString SendErrorLogPath(const QDateTime& moment)
{
    return SendErrorLogFolder() + moment.toString(u"yyyy-MM-dd HH-mm-ss"_qs) + u"エラー.txt";
}

QString StoppedRunLine()
{
    return u"アプリケーションの終了による中断"_qs;
}

namespace {

struct Sender {
    int magIdx = 0;
    QString owner, address, atena;
    bool useUserName = false;
    bool utf8WhenNeeded = true;
};

std::optional<Sender> ReadSender(int magIdx)
{
    Query q;
    q.add(u"select Owner,Adrs,Atena,UseUserName from Magzine where MagIdx = :mag"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.open();
    if (q.eof())
        return std::nullopt;
    Sender sender{magIdx, q.text(0), q.text(1), q.text(2), q.integer(3) == 1};
    q.close();
    sender.utf8WhenNeeded = ReadUtf8WhenNeeded(magIdx);
    return sender;
}

// The channel of a run, opened again when it is lost. Each lost connection is followed
// by a pause and a new one; when the pauses of the policy are used up without a message
// getting the server's verdict between, the server is taken to have gone away.
class Link {
public:
    // A pause ends at once on stop, or on closing when given (the pool of connections
    // going away).
    Link(std::unique_ptr<SendChannel> first, const ChannelFactory& connect, const SendPolicy& policy,
         const std::atomic<bool>& stop, const std::atomic<bool>* closing = nullptr)
        : channel_(std::move(first)), connect_(connect), policy_(policy), stop_(stop), closing_(closing)
    {
    }
    ~Link() { close(); }

    // The message's result; nullopt when no connection could be had (gaveUp() then says
    // whether the server stayed away or a stop came first). A message the lost connection
    // cut off before it went out whole is sent once more on the new connection: it reached
    // nobody. One that went out whole and lost its verdict is not: it may have arrived.
    std::optional<DeliveryResult> deliver(const OutgoingMessage& message)
    {
        bool again = false;
        for (;;) {
            if (!channel_ && !reconnect())
                return std::nullopt;
            DeliveryResult result = channel_->deliver(message);
            if (!result.connectionLost) {
                pausesUsed_ = 0;
                return result;
            }
            close();
            lossReason_ = result.reasons.value(0);
            const bool wentOut = std::any_of(result.outcomes.begin(), result.outcomes.end(), [](RowOutcome o) {
                return o == RowOutcome::Unknown || o == RowOutcome::Accepted;
            });
            if (again || wentOut)
                return result;
            again = true;
        }
    }

    void prepare(const OutgoingMessage& next)
    {
        if (channel_)
            channel_->prepare(next);
    }

    bool gaveUp() const { return gaveUp_; }
    int reconnects() const { return reconnects_; }
    // Why the connection was lost last, and what the last failed connection said.
    const QString& lossReason() const { return lossReason_; }
    const QString& lastError() const { return lastError_; }
    int attempts() const { return int(policy_.reconnectPausesMs.size()); }

    void close() noexcept
    {
        if (channel_)
            channel_->close();
        channel_.reset();
    }

private:
    bool reconnect()
    {
        while (pausesUsed_ < policy_.reconnectPausesMs.size()) {
            const QDeadlineTimer pause(policy_.reconnectPausesMs[pausesUsed_++]);
            while (!pause.hasExpired()) {
                if (stop_ || (closing_ && *closing_))
                    return false;
                QThread::msleep(quint64(qBound(qint64(1), pause.remainingTime(), qint64(50))));
            }
            try {
                channel_ = connect_(&stop_);
                ++reconnects_;
                return true;
            } catch (const Error& e) {
                lastError_ = e.text();
            }
        }
        gaveUp_ = true;
        return false;
    }

    std::unique_ptr<SendChannel> channel_;
    const ChannelFactory& connect_;
    const SendPolicy& policy_;
    const std::atomic<bool>& stop_;
    const std::atomic<bool>* closing_;
    qsizetype pausesUsed_ = 0;
    int reconnects_ = 0;
    bool gaveUp_ = false;
    QString lossReason_;
    QString lastError_;
};

// Several connections, each held by a thread of its own that does SMTP and nothing else:
// the run's thread posts messages, and takes their results as they come. Each thread
// opens its connection as it starts and, when it is lost, opens it again as Link does
// (with the policy's pauses). A thread whose first connection fails takes no messages, so
// a server that lets fewer connections in than asked is sent to through those it let in.
class ChannelPool {
public:
    struct Done {
        qint64 tag = 0;
        std::optional<DeliveryResult> result;  // nullopt: no connection could be had, or not noted
        bool gaveUp = false;                   // ... because the server stayed away
        QString problem;                       // ... because the journal could not note it
    };

    // Returns once every connection was opened or failed.
    ChannelPool(ChannelFactory::Open open, int count, const SendPolicy& policy, const std::atomic<bool>& stop)
        : connect_(std::move(open)), policy_(policy), stop_(stop)
    {
        threads_.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] { work(); });
        std::unique_lock lock(mutex_);
        resultReady_.wait(lock, [&] { return started_ == count; });
    }
    ~ChannelPool() { close(); }

    // Connections open at the start.
    int live() const { return live_; }
    // Why the first connection that failed did; empty when none did.
    QString firstError() const
    {
        std::lock_guard lock(mutex_);
        return firstError_;
    }
    // Messages that may be in the pool at once: one sending and one waiting per connection,
    // and one more, so that the one waiting can be built while the one before is sent.
    qsizetype capacity() const { return 2 * qsizetype(live_) + 1; }

    // Where the threads note each message before it leaves and as it is answered; null for
    // a run that records nothing. Set before the first post().
    void setJournal(SendJournal* journal) { journal_ = journal; }

    void post(qint64 tag, const OutgoingMessage& message, std::vector<JournalRow> rows)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back({tag, message, std::move(rows)});
        }
        jobReady_.notify_one();
    }

    // The next result; waits for one. Only while messages are posted and not yet taken.
    Done take()
    {
        std::unique_lock lock(mutex_);
        resultReady_.wait(lock, [&] { return !done_.empty(); });
        Done d = std::move(done_.front());
        done_.pop_front();
        return d;
    }

    // Ends the threads once their messages under way are done; closes their connections.
    void close() noexcept
    {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        jobReady_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable())
                t.join();
        threads_.clear();
    }

    int reconnects() const
    {
        std::lock_guard lock(mutex_);
        return reconnects_;
    }
    QString lossReason() const
    {
        std::lock_guard lock(mutex_);
        return lossReason_;
    }
    QString lastError() const
    {
        std::lock_guard lock(mutex_);
        return lastError_;
    }
    int attempts() const { return int(policy_.reconnectPausesMs.size()); }

private:
    struct Job {
        qint64 tag;
        OutgoingMessage message;
        std::vector<JournalRow> rows;
    };

    void work() noexcept
    {
        std::unique_ptr<SendChannel> first;
        try {
            first = connect_(&stop_);
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex_);
            if (firstError_.isEmpty())
                firstError_ = QString::fromUtf8(e.what());
        }
        {
            std::lock_guard lock(mutex_);
            ++started_;
            live_ += first ? 1 : 0;
        }
        resultReady_.notify_one();
        if (!first)
            return;
        Link link(std::move(first), connect_, policy_, stop_, &closing_);
        std::optional<SendJournal::Writer> writer;
        int reconnectsSeen = 0;
        for (;;) {
            Job job;
            std::optional<OutgoingMessage> next;
            {
                std::unique_lock lock(mutex_);
                jobReady_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
                if (closing_)
                    break;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                // Alone, this connection takes the next message too.
                if (live_ == 1 && !jobs_.empty())
                    next = jobs_.front().message;
            }
            Done d{job.tag, std::nullopt, false, QString()};
            // A stop leaves the messages not yet begun untried. A message is noted as out
            // only here, as it begins: those waiting behind it are not out yet.
            if (!stop_) {
                if (journal_ && !writer)
                    writer.emplace(*journal_);
                if (next)
                    link.prepare(*next);
                try {
                    if (writer)
                        writer->handedOver(job.rows);
                } catch (const Error& e) {
                    d.problem = e.text();
                }
                if (d.problem.isEmpty()) {
                    try {
                        d.result = link.deliver(job.message);
                    } catch (const std::exception& e) {
                        d.result.reset();
                        std::lock_guard lock(mutex_);
                        lastError_ = QString::fromUtf8(e.what());
                    }
                    d.gaveUp = !d.result && link.gaveUp();
                    // Noted before the run hears of it, so a batch's answers are all in the
                    // journal before the next batch is claimed.
                    if (writer) {
                        if (d.result)
                            writer->answered(job.rows, d.result->outcomes);
                        else
                            writer->released(job.rows);
                        writer->flush();
                    }
                }
            }
            {
                std::lock_guard lock(mutex_);
                reconnects_ += link.reconnects() - reconnectsSeen;
                reconnectsSeen = link.reconnects();
                if (d.result && d.result->connectionLost)
                    lossReason_ = link.lossReason();
                if (d.gaveUp) {
                    lossReason_ = link.lossReason();
                    if (!link.lastError().isEmpty())
                        lastError_ = link.lastError();
                }
                done_.push_back(std::move(d));
            }
            resultReady_.notify_one();
        }
    }

    const ChannelFactory connect_;
    const SendPolicy& policy_;
    const std::atomic<bool>& stop_;
    SendJournal* journal_ = nullptr;
    std::atomic<bool> closing_{false};
    mutable std::mutex mutex_;
    std::condition_variable jobReady_;     // the threads wait for messages
    std::condition_variable resultReady_;  // the run waits for results
    std::deque<Job> jobs_;
    std::deque<Done> done_;
    std::vector<std::thread> threads_;
    int started_ = 0;
    int live_ = 0;
    int reconnects_ = 0;
    QString firstError_;
    QString lossReason_;
    QString lastError_;
};

SendMode ModeOf(const Sender& sender, const QString& body)
{
    return HasInsertions(body) ? SendMode::Personal : sender.useUserName ? SendMode::Individual : SendMode::Group;
}

// The loop over the batches. Returns the count of recipients handled since the last
// progress report. It sends through the link, or posts each member's message to the pool
// and takes up the results in row order, so that what is counted, logged and reported
// comes in the order one connection gives.
class SendLoop {
public:
    SendLoop(const Sender& sender, const QString& subject, const QString& body, Link* link, ChannelPool* pool,
             SendReporter& reporter, const std::atomic<bool>& stop, const SendPolicy& policy, SendOutcome& out,
             SendPacer* pacer = nullptr)
        : body_(body), subject_(subject), owner_(sender.owner), link_(link), pool_(pool), reporter_(reporter),
          stop_(stop), policy_(policy), out_(out), pacer_(pacer)
    {
        // No message may carry more recipients than the smallest cap lets go at once.
        if (pacer_ && pacer_->caps().smallest() > 0)
            groupSize_ = std::min(kGroupSize, pacer_->caps().smallest());
        message_.fromName = sender.owner;
        message_.fromAddress = sender.address;
        message_.toName = sender.atena;
        message_.utf8WhenNeeded = sender.utf8WhenNeeded;
        message_.subject = subject;
        message_.body = body;
        mode_ = ModeOf(sender, body);
        out_.mode = mode_;
        unsubscribe_ = LoadUnsubscribeSetup(sender.magIdx);
        message_.list = UnsubscribeFor(unsubscribe_, nullptr).fields;
    }

    // The issue goes as text and HTML, the HTML part laid out once here with the issue's
    // day. Throws Error when its template cannot be used.
    void addHtml(const IssueHtml& html, const QDate& day)
    {
        layout_ = IssueHtmlLayout(html, body_, subject_, unsubscribe_, owner_, day);
        hasHtml_ = true;
        // A group's message names nobody: one HTML part serves every group.
        groupHtml_ = layout_.render(HtmlInsertionsFor(nullptr, UnsubscribeFor(unsubscribe_, nullptr)));
    }

    // Every message of a recorded issue names it in its Message-ID, for the mailbox scan.
    void tagIssue(int magIdx, int magCnt) { message_.messageIdTag = IssueMessageIdTag(magIdx, magCnt); }
    void signWith(std::shared_ptr<const DkimSigner> signer) { message_.signer = std::move(signer); }

    int run(RecipientBatches& batches)
    {
        if (SendJournal* journal = batches.journal()) {
            if (pool_)
                pool_->setJournal(journal);
            else
                writer_.emplace(*journal);
        }
        int size = mode_ == SendMode::Group ? groupSize_ : std::clamp(policy_.firstBatch, 1, policy_.maxBatch);
        try {
            for (;;) {
                std::vector<BatchRow>& batch = batches.next(size);
                if (batch.empty())
                    break;
                QElapsedTimer timer;
                timer.start();
                held_.reset();
                const int tried = sendBatch(batch, timer);
                if (pacer_)
                    pacer_->flush(held_.has_value());
                if (stop_ || halted())
                    break;
                if (held_) {
                    // A cap holds the next message back. What went is recorded first and
                    // nothing is claimed meanwhile: a run killed while it waits leaves no
                    // row unknown that never went out.
                    batches.next(0);
                    if (!waitFor(*held_))
                        break;
                    continue;
                }
                size = nextSize(tried, timer.elapsed());
            }
        } catch (const std::exception&) {
            // What the batch got is recorded and the rows it did not reach go back to
            // untried, when the store still takes it. The first failure is the one the
            // caller reports, so a second one here adds nothing.
            try {
                collect(0);
                if (pacer_)
                    pacer_->flush();
                batches.finish();
            } catch (const std::exception&) {
            }
            throw;
        }
        if (pacer_)
            pacer_->flush();
        batches.finish();
        // A stop that came while a batch's last message was out ends the run between
        // batches: it is a stop all the same when rows are left.
        const bool early =
            stop_ || out_.stopped || out_.capReachedUntil.isValid() || out_.pausedUntil.isValid() || halted();
        if (early)
            out_.remaining = batches.remaining();
        if (stop_ && out_.remaining > 0)
            markStopped();
        return count_;
    }

    bool away() const { return away_; }
    // Why the journal could not note a message; empty when it could.
    const QString& journalProblem() const { return journalProblem_; }

private:
    // How many of `wanted` recipients the caps let the next message carry now: all, or
    // the day's last few (a smaller group, so the day's cap is used to its end), or none:
    // the batch then ends and the run waits (or stops) once its outcomes are recorded.
    int allowance(int wanted)
    {
        if (!pacer_)
            return wanted;
        const SendPacer::Gate gate = pacer_->gate(wanted);
        if (gate.verdict == SendPacer::Verdict::Now)
            return wanted;
        if (gate.verdict == SendPacer::Verdict::DayFull)
            if (const int room = pacer_->roomNow(); room > 0 && room < wanted)
                return room;
        held_ = gate;
        return 0;
    }

    // False when the run ends here: the day's cap is reached, or a stop ended the wait.
    bool waitFor(const SendPacer::Gate& gate)
    {
        if (gate.verdict == SendPacer::Verdict::DayFull) {
            out_.capReachedUntil = gate.until;
            return false;
        }
        if (gate.verdict == SendPacer::Verdict::HoursEnd) {
            out_.pausedUntil = gate.until;
            return false;
        }
        ++out_.waits;
        if (gate.reason == SendPacer::Reason::TopOfHour)
            reporter_.waitingForTopOfHour(gate.until);
        else
            reporter_.waiting(gate.until);
        const bool waited = pacer_->clock().waitUntil(gate.until, stop_);
        reporter_.waiting(QDateTime());
        if (!waited)
            markStopped();
        return waited;
    }

    void markStopped()
    {
        if (!out_.stopped)
            out_.errors << StoppedRunLine();
        out_.stopped = true;
    }

    // Sends the rows of one batch in order; returns how many were tried.
    int sendBatch(std::vector<BatchRow>& batch, const QElapsedTimer& timer)
    {
        int tried = 0;
        bool cut = false;
        std::vector<BatchRow*> group;
        int groupLimit = groupSize_;
        for (BatchRow& row : batch) {
            if (row.verdict == AddressVerdict::NoAddress) {
                ++out_.skipped;
                continue;
            }
            if (row.verdict == AddressVerdict::NotPlain) {
                // Logged in its turn, after the messages still under way before it.
                if (!pending_.empty())
                    pending_.push_back({&row, -1, true, true, std::nullopt});
                else
                    refuseLocally(row);
                continue;
            }
            if (cut || halted())
                continue;
            if (stop_) {
                collect(0);
                markStopped();
                continue;
            }
            // A batch that runs far past its time ends here; the rest go in the next one.
            if (tried > 0 && group.empty() && timer.elapsed() > 2 * qint64(policy_.batchMs)) {
                cut = true;
                continue;
            }
            // A message held back by a cap ends the batch too (a group as it begins). The
            // messages under way count as sent; when they may not all, the cap is asked
            // again once their results are in, as one connection would ask it.
            if (pool_ && pacer_ && !pending_.empty() && pacer_->roomNow() < 1 + qsizetype(pending_.size()))
                collect(0);
            if (mode_ != SendMode::Group || group.empty()) {
                groupLimit = allowance(mode_ == SendMode::Group ? groupSize_ : 1);
                if (groupLimit == 0) {
                    cut = true;
                    continue;
                }
            }
            ++tried;
            if (mode_ == SendMode::Group) {
                group.push_back(&row);
                if (int(group.size()) >= groupLimit) {
                    if (sendGroup(group))
                        reporter_.progress(int(group.size()));
                    group.clear();
                }
                continue;
            }
            sendOne(row);
        }
        // The last group of the run (or of a stopped run) is smaller; its count is
        // reported at the end whether it went or not.
        if (!group.empty() && !halted()) {
            sendGroup(group);
            count_ = int(group.size());
        }
        collect(0);
        // The batch's last answer is in the journal before the batch is recorded.
        if (writer_)
            writer_->flush();
        return tried;
    }

    void refuseLocally(const BatchRow& row)
    {
        ++out_.failed;
        out_.errors << ErrorLogLine(row.member.address, LocallyRefusedReason());
    }

    void sendOne(BatchRow& row)
    {
        const MessageUnsubscribe unsubscribe = UnsubscribeFor(unsubscribe_, &row.member);
        message_.list = unsubscribe.fields;
        const QDate today = QDate::currentDate();
        message_.body = mode_ == SendMode::Personal ? PersonaliseBody(body_, row.member, today, unsubscribe.text)
                                                    : body_;
        if (hasHtml_)
            message_.html = layout_.render(HtmlInsertionsFor(&row.member, unsubscribe, today));
        message_.toAddress = row.member.address;
        message_.envelope = {row.member.address};
        std::vector<JournalRow> rows{{row.rowid, row.previous}};
        if (pool_) {
            collect(pool_->capacity() - 1);
            pool_->post(nextTag_, message_, std::move(rows));
            pending_.push_back({&row, nextTag_++, false, false, std::nullopt});
            return;
        }
        if (!noteHandedOver(rows))
            return;
        const std::optional<DeliveryResult> result = link_->deliver(message_);
        noteAnswer(rows, result);
        settle(row, result, link_->gaveUp());
    }

    // Before a message leaves through the link; false when it must not, the journal having
    // failed (the run then ends with the rest untried).
    bool noteHandedOver(const std::vector<JournalRow>& rows)
    {
        if (!writer_)
            return true;
        try {
            writer_->handedOver(rows);
            return true;
        } catch (const Error& e) {
            journalProblem_ = e.text();
            return false;
        }
    }

    void noteAnswer(const std::vector<JournalRow>& rows, const std::optional<DeliveryResult>& result)
    {
        if (!writer_)
            return;
        if (result)
            writer_->answered(rows, result->outcomes);
        else
            writer_->released(rows);
    }

    bool halted() const { return away_ || !journalProblem_.isEmpty(); }

    // Takes up the results of the pool in row order until at most `keep` messages are
    // under way.
    void collect(qsizetype keep)
    {
        if (!pool_)
            return;
        for (;;) {
            while (!pending_.empty() && pending_.front().done) {
                Pending& front = pending_.front();
                if (front.local)
                    refuseLocally(*front.row);
                else
                    settle(*front.row, front.result, front.gaveUp);
                pending_.pop_front();
            }
            if (qsizetype(pending_.size()) <= keep)
                return;
            ChannelPool::Done done = pool_->take();
            const auto entry = std::find_if(pending_.begin(), pending_.end(),
                                             [&](const Pending& p) { return !p.local && p.tag == done.tag; });
            Q_ASSERT(entry != pending_.end());
            entry->done = true;
            entry->result = std::move(done.result);
            entry->gaveUp = done.gaveUp;
            if (!done.problem.isEmpty() && journalProblem_.isEmpty())
                journalProblem_ = done.problem;
        }
    }

    void settle(BatchRow& row, const std::optional<DeliveryResult>& result, bool gaveUp)
    {
        if (!result) {
            away_ = away_ || gaveUp;
            return;
        }
        handedOver(*result);
        take(row, *result, 0);
        if (row.outcome == RowOutcome::Accepted) {
            ++out_.messagesSent;
            if (++count_ >= kProgressStep) {
                reporter_.progress(count_);
                count_ = 0;
            }
        }
    }

    // True when the message went to at least one of them.
    bool sendGroup(const std::vector<BatchRow*>& group)
    {
        message_.body = body_;
        message_.html = groupHtml_;
        message_.toAddress.clear();
        message_.envelope.clear();
        std::vector<JournalRow> rows;
        rows.reserve(group.size());
        for (const BatchRow* row : group) {
            message_.envelope << row->member.address;
            rows.push_back({row->rowid, row->previous});
        }
        if (!noteHandedOver(rows))
            return false;
        const std::optional<DeliveryResult> result = link_->deliver(message_);
        noteAnswer(rows, result);
        if (!result) {
            away_ = link_->gaveUp();
            return false;
        }
        handedOver(*result);
        bool sent = false;
        for (size_t i = 0; i < group.size(); ++i) {
            take(*group[i], *result, qsizetype(i));
            sent = sent || group[i]->outcome == RowOutcome::Accepted;
        }
        if (sent)
            ++out_.messagesSent;
        return sent;
    }

    // Every address of a message that reached the server counts against the caps, as
    // the provider counts it, whatever it answered; one the connection lost before it went
    // out whole did not reach it.
    void handedOver(const DeliveryResult& result)
    {
        if (!pacer_)
            return;
        int count = 0;
        for (const RowOutcome o : result.outcomes)
            count += o == RowOutcome::Failed && result.connectionLost ? 0 : 1;
        pacer_->handedOver(count);
    }

    void take(BatchRow& row, const DeliveryResult& result, qsizetype index)
    {
        row.outcome = result.outcomes.value(index, RowOutcome::Failed);
        switch (row.outcome) {
        case RowOutcome::Accepted:
            ++out_.accepted;
            return;
        case RowOutcome::Unknown:
            ++out_.unknown;
            out_.errors << ErrorLogLine(row.member.address, u"送信結果不明: "_qs + result.reasons.value(index));
            return;
        case RowOutcome::Refused:
        case RowOutcome::Failed:
        case RowOutcome::NotTried:
            ++out_.failed;
            out_.errors << ErrorLogLine(row.member.address, result.reasons.value(index));
            return;
        }
    }

    // About a second's worth at the pace of the batch before; whole groups in group
    // sending.
    int nextSize(int tried, qint64 elapsedMs) const
    {
        const qint64 paced = tried * qint64(policy_.batchMs) / std::max<qint64>(1, elapsedMs);
        const int size = int(std::clamp<qint64>(paced, 1, policy_.maxBatch));
        if (mode_ == SendMode::Group)
            return std::clamp(size / groupSize_, 1, std::max(1, policy_.maxBatch / groupSize_)) * groupSize_;
        return size;
    }

    static QString LocallyRefusedReason();

    // A message posted to the pool and not yet taken up, or a local refusal waiting for
    // its turn.
    struct Pending {
        BatchRow* row = nullptr;
        qint64 tag = -1;
        bool local = false;
        bool done = false;
        std::optional<DeliveryResult> result;
        bool gaveUp = false;
    };

    const QString body_;
    const QString subject_;
    const QString owner_;
    bool hasHtml_ = false;
    HtmlLayout layout_;
    QString groupHtml_;
    Link* link_;
    ChannelPool* pool_;
    std::deque<Pending> pending_;
    qint64 nextTag_ = 0;  // the tag of the next message posted
    SendReporter& reporter_;
    const std::atomic<bool>& stop_;
    const SendPolicy& policy_;
    SendOutcome& out_;
    SendPacer* pacer_;
    int groupSize_ = kGroupSize;
    std::optional<SendPacer::Gate> held_;  // the cap that ended the batch
    OutgoingMessage message_;
    UnsubscribeSetup unsubscribe_;
    SendMode mode_ = SendMode::Group;
    int count_ = 0;
    bool away_ = false;
    std::optional<SendJournal::Writer> writer_;  // the link's notes; the pool's threads have their own
    QString journalProblem_;
};

QString SendLoop::LocallyRefusedReason()
{
    return LocallyRefusedRecipient().text();
}

// The rows the job goes to, in the order of the store.
bool HasRowsToSend(const SendJob& job)
{
    const std::vector<RecipientState> states =
        job.resume ? ResumeStates(*job.resume) : std::vector<RecipientState>{RecipientState::Untried};
    Query q;
    q.add(u"select 1 from MagHist H join MagUser U on U.MagIdx = H.MagIdx and U.UserIdx = H.MagUser"_qs);
    q.add(u"where H.MagIdx = :mag and H.MagCnt = :cnt and " + StatesCondition(states, u"H.SendComplete"_qs)
          + (job.resume ? u" and U.Sleep = 0" : u""));
    q.add(u"limit 1"_qs);
    q.bind(u":mag"_qs, job.magIdx);
    q.bind(u":cnt"_qs, job.magCnt);
    q.open();
    return !q.eof();
}

void EndEarly(SendOutcome& out, SendReporter& reporter, const QString& reason)
{
    out.stoppedEarly = reason;
    out.errors << reason;
    reporter.stoppedEarly(reason);
}

bool IssueStillRecorded(const SendJob& job)
{
    Query q;
    q.add(u"select 1 from MagInfo where MagIdx = :mag and MagCnt = :cnt"_qs);
    q.bind(u":mag"_qs, job.magIdx);
    q.bind(u":cnt"_qs, job.magCnt);
    q.open();
    return !q.eof();
}

// Fills `out` as it goes, so that what a run did before a failure stays in it.
void Run(SendOutcome& out, const SendJob& job, const ChannelFactory& connect, SendReporter& reporter,
         const std::atomic<bool>& stop, const SendPolicy& policy)
{
    if (job.magIdx == 0 || job.magCnt == 0)
        return;

    // A restore or a deletion of history or of the magazine would take the rows from
    // under the run, which would then end as if it had reached everyone.
    std::optional<StoreJobLock> sending;
    try {
        sending.emplace(StoreJobLock::Use::Send);
    } catch (const Error& e) {
        EndEarly(out, reporter, e.text());
        return;
    }

    // Two runs over one issue would each take rows the other has not yet marked.
    const ByteLock lock(SendLockPath(), job.magCnt);
    if (!lock.held()) {
        EndEarly(out, reporter,
                 lock.problem().isEmpty()
                     ? QString(u"発行番号 "_qs + QString::number(job.magCnt) + u" は、ほかの送信が送信中です。")
                     : QString(u"送信中の印を付けられません: "_qs + lock.problem()));
        return;
    }

    // What a run before this one left handed over is unknown from now on.
    SettleClaims(job.magIdx, job.magCnt);
    if (!HasRowsToSend(job))
        return;
    out.recipientsFound = true;

    // A day already used up, or a time outside the sending hours, connects to nothing.
    SendPacer pacer(LoadSendCaps(), LoadSendHours(), policy.clock ? *policy.clock : SystemClock());
    if (const SendPacer::Gate gate = pacer.gate(1); gate.verdict == SendPacer::Verdict::DayFull) {
        out.capReachedUntil = gate.until;
        return;
    } else if (gate.verdict == SendPacer::Verdict::HoursEnd) {
        out.pausedUntil = gate.until;
        return;
    }

    std::optional<Sender> sender = ReadSender(job.magIdx);
    if (sender && job.individual)
        sender->useUserName = *job.individual;
    Query issue;
    issue.add(u"select Title, Body, UpdateSQL, AddDate from MagInfo where MagIdx = :mag and MagCnt = :cnt"_qs);
    issue.bind(u":mag"_qs, job.magIdx);
    issue.bind(u":cnt"_qs, job.magCnt);
    issue.open();
    if (!sender || issue.eof())
        return;
    const QString subject = issue.text(0);
    const QString body = DecodeStoredBody(issue.text(1));
    const QString updateSql = issue.text(2);
    const QDate issueDay = QDateTime::fromString(issue.text(3), u"yyyy/MM/dd HH:mm:ss"_qs).date();
    std::optional<PostSendUpdate> changes = PostSendUpdate::parse(updateSql);
    issue.close();
    const std::optional<IssueHtml> html = ReadIssueHtml(job.magIdx, job.magCnt);
    if (!changes) {
        EndEarly(out, reporter,
                 u"この発行の送信後の変更を読めないため、送信しませんでした: "_qs + ShowControlCharacters(updateSql));
        return;
    }
    // The sender's key is read before anything is sent: a message goes signed or not at all.
    std::shared_ptr<const DkimSigner> signer;
    try {
        signer = DkimSignerFor(sender->address);
    } catch (const Error& e) {
        EndEarly(out, reporter, u"DKIM の鍵を読めないため、送信しませんでした: "_qs + e.text());
        return;
    }

    // Made before the connections, so that the journal outlives the threads that write it
    // when the run ends by an exception.
    const std::vector<RecipientState> states =
        job.resume ? ResumeStates(*job.resume) : std::vector<RecipientState>{RecipientState::Untried};
    StoredBatches batches(job.magIdx, job.magCnt, states, job.resume.has_value(), std::move(*changes));

    // A group's message goes to many at once: one connection carries it, however many
    // the settings allow.
    const ChannelFactory::Spread spread =
        ModeOf(*sender, body) == SendMode::Group ? ChannelFactory::Spread{} : connect.spread();
    std::unique_ptr<ChannelPool> pool;
    std::unique_ptr<Link> link;
    // Signed messages go through the pool even over one connection: its thread signs the
    // next message while the server takes the one before.
    if ((spread.connections > 1 || signer) && spread.open) {
        pool = std::make_unique<ChannelPool>(spread.open, spread.connections, policy, stop);
        if (pool->live() == 0) {
            reporter.connectionFailed(pool->firstError());
            return;
        }
        out.connections = pool->live();
    } else {
        std::unique_ptr<SendChannel> channel;
        try {
            channel = connect(&stop);
        } catch (const Error& e) {
            reporter.connectionFailed(e.text());
            return;
        }
        link = std::make_unique<Link>(std::move(channel), connect, policy, stop);
        out.connections = 1;
    }
    out.connected = true;

    SendLoop loop(*sender, subject, body, link.get(), pool.get(), reporter, stop, policy, out, &pacer);
    if (html)
        loop.addHtml(*html, issueDay.isValid() ? issueDay : QDate::currentDate());
    loop.tagIssue(job.magIdx, job.magCnt);
    loop.signWith(std::move(signer));
    const int count = loop.run(batches);
    if (pool)
        pool->close();
    else
        link->close();
    out.reconnects = pool ? pool->reconnects() : link->reconnects();
    reporter.progress(count);
    if (batches.rowsVanished() || !IssueStillRecorded(job)) {
        EndEarly(out, reporter,
                 u"送信中に、この発行の配信先の記録がストアから消えたため、送信を中断しました"
                 u" (ロックを使わないプログラムが書き換えたか、削除しました)。届いていないメンバーがいます。"_qs);
        return;
    }
    if (!loop.journalProblem().isEmpty())
        EndEarly(out, reporter, u"送信の記録を書けないため、送信を中断しました: "_qs + loop.journalProblem());
    else if (loop.away()) {
        const int attempts = pool ? pool->attempts() : link->attempts();
        const QString loss = pool ? pool->lossReason() : link->lossReason();
        const QString last = pool ? pool->lastError() : link->lastError();
        EndEarly(out, reporter,
                 u"サーバに接続し直せなかったため、送信を中断しました ("_qs + QString::number(attempts)
                     + u" 回試みました)。切断の理由: " + loss + u" / 最後の接続: " + last);
    }
}

}  // namespace

QString SendEndLine(const SendOutcome& outcome)
{
    if (!outcome.connected)
        return {};
    const bool capped = outcome.capReachedUntil.isValid();
    const bool paused = outcome.pausedUntil.isValid();
    const bool whole =
        !outcome.stopped && !capped && !paused && outcome.stoppedEarly.isEmpty() && outcome.remaining == 0;
    QString line;
    if (whole)
        line = u"送信完了: "_qs;
    else if (outcome.stopped)
        line = u"送信中断 ("_qs + StoppedRunLine() + u"): ";
    else if (capped)
        line = u"送信中断 (1 日あたりの最大送信数に達しました): "_qs;
    else if (paused)
        line = u"送信中断 (送信する時間帯が終わりました): "_qs;
    else
        line = u"送信中断: "_qs;
    line += QString::number(outcome.accepted) + u" 人 (失敗 " + QString::number(outcome.failed + outcome.skipped) + u" 人";
    if (outcome.unknown > 0)
        line += u"、結果不明 " + QString::number(outcome.unknown) + u" 人";
    line += u')';
    if (outcome.remaining > 0)
        line += u"、未送信 " + QString::number(outcome.remaining) + u" 人";
    if (!outcome.errorLogPath.isEmpty())
        line += u"  エラーログ: " + QDir::toNativeSeparators(outcome.errorLogPath);
    else if (!outcome.errorLogProblem.isEmpty())
        line += u"  エラーログを書けませんでした: " + outcome.errorLogProblem;
    return line;
}

QString ErrorLogLine(const QString& address, const QString& reason)
{
    const QString shown = ShowControlCharacters(address);
    return reason.isEmpty() ? shown : shown + u"  " + ShowControlCharacters(reason);
}

SendOutcome SendIssue(const SendJob& job, const ChannelFactory& connect, SendReporter& reporter,
                      const std::atomic<bool>& stop, const SendPolicy& policy)
{
    SendOutcome out;
    try {
        Run(out, job, connect, reporter, stop, policy);
    } catch (const std::exception& e) {
        // What was counted so far stays in the outcome. The ranges of the batch being sent
        // stay claimed, to be settled from the journal by whoever reads the issue next; the
        // other rows as they were recorded.
        const QString reason = u"送信を中断しました: "_qs + QString::fromUtf8(e.what());
        EndEarly(out, reporter, reason);
    }
    if (!out.errors.isEmpty()) {
        const WrittenLog log = WriteErrorLog(out.errors);
        out.errorLogPath = log.path;
        out.errorLogProblem = log.problem;
    }
    return out;
}

SendOutcome DryRunIssue(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                        const std::optional<IssueHtml>& html, const ChannelFactory& connect, SendReporter& reporter,
                        const CancelFlag* cancel)
{
    SendOutcome out;
    // Made, when the store has none yet, before the condition's read-only scope begins.
    ReadStoreIdentity();
    ConditionBatches batches(clause, cancel);
    if (batches.empty())
        return out;
    out.recipientsFound = true;
    const std::optional<Sender> sender = ReadSender(magIdx);
    if (!sender)
        return out;
    std::shared_ptr<const DkimSigner> signer;
    try {
        signer = DkimSignerFor(sender->address);
    } catch (const Error& e) {
        reporter.stoppedEarly(e.text());
        return out;
    }
    std::unique_ptr<SendChannel> channel;
    try {
        channel = connect();
    } catch (const Error& e) {
        reporter.connectionFailed(e.text());
        return out;
    }
    out.connected = true;
    // A preview may be cancelled; a dry run to a folder runs to its end.
    const std::atomic<bool> never{false};
    const std::atomic<bool>& stop = cancel ? *cancel : never;
    const SendPolicy policy;
    Link link(std::move(channel), connect, policy, stop);
    SendLoop loop(*sender, subject, body, &link, nullptr, reporter, stop, policy, out);
    if (html)
        loop.addHtml(*html, QDate::currentDate());
    loop.signWith(std::move(signer));
    const int count = loop.run(batches);
    link.close();
    reporter.progress(count);
    return out;
}

// ---- The worker ----

namespace {

// The run's reports, passed to the worker's holder as queued calls that emit the
// worker's signals there.
class QueuedReporter final : public SendReporter {
public:
    using Post = std::function<void(std::function<void()>)>;
    QueuedReporter(TMailThread* worker, Post post) : worker_(worker), post_(std::move(post)) {}

    void progress(int count) override
    {
        post_([w = worker_, count] { Q_EMIT w->progress(count); });
    }
    void connectionFailed(const QString& text) override
    {
        post_([w = worker_, text] { Q_EMIT w->connectionFailed(text); });
    }
    void stoppedEarly(const QString& text) override
    {
        post_([w = worker_, text] { Q_EMIT w->stoppedEarly(text); });
    }
    void waiting(const QDateTime& until) override
    {
        post_([w = worker_, until] { Q_EMIT w->waiting(until); });
    }
    void waitingForTopOfHour(const QDateTime& until) override
    {
        post_([w = worker_, until] { Q_EMIT w->waitingForTopOfHour(until); });
    }

private:
    TMailThread* worker_;
    Post post_;
};

}  // namespace

TMailThread::TMailThread(QObject* parent) : BackgroundJob(parent) {}

void TMailThread::start(SendJob job, ChannelFactory connect, SendPolicy policy)
{
    job_ = job;
    const std::atomic<bool>& stop = stopFlag();
    startWork([this, job = std::move(job), connect = std::move(connect), policy, &stop] {
        QueuedReporter reporter(this, [this](std::function<void()> call) { report(std::move(call)); });
        SendOutcome out = SendIssue(job, connect, reporter, stop, policy);
        // The store may close once every worker has ended: this thread's connection first.
        CloseThreadConnection();
        report([this, out = std::move(out)] { outcome_ = out; });
    });
}

}  // namespace yorukana
