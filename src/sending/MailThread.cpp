#include "sending/MailThread.h"

#include "members/AddressText.h"
#include "platform/DisplayText.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "sending/IssueRecord.h"
#include "store/Store.h"

#include <QFileInfo>
#include <QPointer>

namespace yorukana {
namespace {

const QString kName = u"[member name]"_qs;
const QString kUrl = u"[url]"_qs;
const QString kCount1 = u"[count1 value]"_qs;
const QString kCount2 = u"[count2 value]"_qs;
const QString kDate1 = u"[user date1 yyyy/mm/dd]"_qs;
const QString kDate2 = u"[user date2 yyyy/mm/dd]"_qs;

QString MemberDateText(const QString& stored, const QDate& today)
{
    const QDate date = MemberDateValue(stored, today);
    // A date that is no real day is shown as it is stored rather than as a wrong day.
    if (!date.isValid())
        return stored;
    return QString::number(date.year()) + u"年" + QString::number(date.month()) + u"月" + QString::number(date.day())
           + u"日";
}

Recipient ReadRecipient(const Query& q)
{
    Recipient r;
    r.address = q.text(0);
    r.name = q.text(1);
    r.url = q.text(2);
    r.count1 = q.integer(3);
    r.count2 = q.integer(4);
    r.date1 = q.text(5);
    r.date2 = q.text(6);
    r.userIdx = int(q.integer(7));
    return r;
}

// A second run in the same second writes the same name; its lines go after the first's.
QString WriteErrorLog(const QStringList& lines)
{
    const QString path = SendErrorLogPath(QDateTime::currentDateTime());
    try {
        EnsureFolder(SendErrorLogFolder());
        QString text;
        if (QFileInfo::exists(path))
            text = ReadTextFile(path);
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
        text += lines.join(u'\n') + u'\n';
        WriteTextFile(path, text);
        return path;
    } catch (const Error&) {
        return {};  // a log that cannot be written is lost without a message
    }
}

QList<QPointer<TMailThread>>& Workers()
{
    static QList<QPointer<TMailThread>> workers;
    return workers;
}

}  // namespace

bool HasInsertions(const QString& body)
{
    for (const QString* p : {&kName, &kUrl, &kCount1, &kCount2, &kDate1, &kDate2})
        if (body.contains(*p))
            return true;
    return false;
}

QString PersonaliseBody(const QString& body, const Recipient& m, const QDate& today)
{
    // Only what the stored body holds is replaced, so a member name that itself contains
    // a placeholder is not filled in unless the body asked for that value too.
    QString text = body;
    auto replace = [&](const QString& placeholder, const auto& value) {
        if (body.contains(placeholder))
            text.replace(placeholder, value());
    };
    replace(kName, [&] { return m.name; });
    replace(kUrl, [&] { return m.url; });
    replace(kCount1, [&] { return FormatCounter(m.count1); });
    replace(kCount2, [&] { return FormatCounter(m.count2); });
    replace(kDate1, [&] { return MemberDateText(m.date1, today); });
    replace(kDate2, [&] { return MemberDateText(m.date2, today); });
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

const QString kRecipientColumns = u"U.UserAdrs,U.UserName,U.url,U.count1,U.count2,U.UserDate1,U.UserDate2"_qs;

struct Sender {
    QString owner, address, atena;
    bool useUserName = false;
};

std::optional<Sender> ReadSender(int magIdx)
{
    Query q;
    q.add(u"select Owner,Adrs,Atena,UseUserName from Magzine where MagIdx = :mag"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.open();
    if (q.eof())
        return std::nullopt;
    return Sender{q.text(0), q.text(1), q.text(2), q.integer(3) == 1};
}

// The loop over the recipient rows and the last group; returns the count of recipients
// handled since the last progress report.
int SendToRecipients(Query& recipients, const Sender& sender, const QString& subject, const QString& body,
                     SendChannel& channel, SendReporter& reporter, const std::atomic<bool>& stop, SendOutcome& out)
{
    OutgoingMessage message;
    message.fromName = sender.owner;
    message.fromAddress = sender.address;
    message.toName = sender.atena;
    message.subject = subject;
    message.body = body;
    const SendMode mode = HasInsertions(body) ? SendMode::Personal
                          : sender.useUserName ? SendMode::Individual
                                               : SendMode::Group;
    out.mode = mode;

    int count = 0;
    QStringList blindCopies;
    // Sends the collected group. Addresses the server refused go to the error list alone
    // and the others still get the issue; when the message failed, all of them go.
    auto sendGroup = [&]() {
        message.toAddress.clear();
        message.envelope = blindCopies;
        const DeliveryResult result = channel.deliver(message);
        if (result.sent) {
            ++out.messagesSent;
            out.errors << result.refused;
            out.accepted += int(blindCopies.size() - result.refused.size());
            out.failed += int(result.refused.size());
        } else {
            out.errors << blindCopies;
            out.failed += int(blindCopies.size());
        }
        blindCopies.clear();
        return result.sent;
    };

    for (; !recipients.eof(); recipients.next()) {
        if (stop) {
            out.errors << StoppedRunLine();
            out.stopped = true;
            break;
        }
        const Recipient r = ReadRecipient(recipients);
        if (!IsMailAddress(r.address)) {
            ++out.skipped;
            continue;
        }
        if (mode == SendMode::Group) {
            blindCopies << r.address;
            if (++count >= kGroupSize) {
                if (sendGroup())
                    reporter.progress(count);
                count = 0;
            }
            continue;
        }
        message.body = mode == SendMode::Personal ? PersonaliseBody(body, r) : body;
        message.toAddress = r.address;
        message.envelope = {r.address};
        const DeliveryResult result = channel.deliver(message);
        if (result.sent && result.refused.isEmpty()) {
            ++out.messagesSent;
            ++out.accepted;
            if (++count >= kProgressStep) {
                reporter.progress(count);
                count = 0;
            }
        } else {
            out.errors << r.address;
            ++out.failed;
        }
    }
    recipients.close();

    if (!blindCopies.isEmpty()) {
        count = int(blindCopies.size());
        sendGroup();
    }
    return count;
}

}  // namespace

SendOutcome SendIssue(int magIdx, int magCnt, const ChannelFactory& connect, SendReporter& reporter,
                      const std::atomic<bool>& stop)
{
    SendOutcome out;
    if (magIdx == 0 || magCnt == 0)
        return out;

    // Read one row at a time: a magazine of a million members never sits in memory.
    Query recipients;
    recipients.add(u"select " + kRecipientColumns + u",H.MagUser");
    recipients.add(u"From MagUser U,MagHist H"_qs);
    recipients.add(u"where H.MagUser = U.userIdx and H.Magidx = U.MagIdx"_qs);
    recipients.add(u"and H.MagCnt = :cnt"_qs);
    recipients.add(u"and H.MagIdx = :mag"_qs);
    recipients.bind(u":cnt"_qs, magCnt);
    recipients.bind(u":mag"_qs, magIdx);
    recipients.open();
    if (recipients.eof())
        return out;
    out.recipientsFound = true;

    std::unique_ptr<SendChannel> channel = connect(reporter);
    if (!channel)
        return out;
    out.connected = true;

    const std::optional<Sender> sender = ReadSender(magIdx);
    Query issue;
    issue.add(u"select Title, Body, UpdateSQL from MagInfo where MagIdx = :mag and MagCnt = :cnt"_qs);
    issue.bind(u":mag"_qs, magIdx);
    issue.bind(u":cnt"_qs, magCnt);
    issue.open();
    if (!sender || issue.eof()) {
        channel->close();
        return out;
    }
    const QString subject = issue.text(0);
    const QString body = DecodeStoredBody(issue.text(1));
    const QString updateClause = issue.text(2);
    issue.close();

    const int count = SendToRecipients(recipients, *sender, subject, body, *channel, reporter, stop, out);
    channel->close();
    channel.reset();
    out.updatesApplied = ApplyPostSendUpdates(magIdx, magCnt, updateClause);
    reporter.progress(count);
    if (!out.errors.isEmpty())
        out.errorLogPath = WriteErrorLog(out.errors);
    return out;
}

SendOutcome DryRunIssue(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                        const ChannelFactory& connect, SendReporter& reporter, const CancelFlag* cancel)
{
    SendOutcome out;
    ConditionQuery recipients(u"select " + kRecipientColumns + u",U.UserIdx from MagUser U", clause, {}, cancel);
    recipients.open();
    if (recipients.eof())
        return out;
    out.recipientsFound = true;
    const std::optional<Sender> sender = ReadSender(magIdx);
    if (!sender)
        return out;
    std::unique_ptr<SendChannel> channel = connect(reporter);
    if (!channel)
        return out;
    out.connected = true;
    const std::atomic<bool> never{false};
    int count = 0;
    try {
        count = SendToRecipients(recipients.query(), *sender, subject, body, *channel, reporter, never, out);
    } catch (const StoreError& e) {
        channel->close();
        recipients.rethrow(e);
    }
    channel->close();
    reporter.progress(count);
    return out;
}

// ---- The worker thread ----

TMailThread::TMailThread(int magIdx, int magCnt, ChannelFactory connect, std::unique_ptr<SendReporter> reporter)
    : magIdx_(magIdx), magCnt_(magCnt), connect_(std::move(connect)), reporter_(std::move(reporter))
{
}

TMailThread::~TMailThread()
{
    wait();
}

void TMailThread::run()
{
    try {
        outcome_ = SendIssue(magIdx_, magCnt_, connect_, *reporter_, stop_);
    } catch (const std::exception&) {
        // A store that fails under the worker ends its run; the issue stays recorded.
    }
    // The store may close once every worker has ended: this thread's connection first.
    CloseThreadConnection();
    reporter_->ended();
}

TMailThread* StartSendWorker(int magIdx, int magCnt, ChannelFactory connect, std::unique_ptr<SendReporter> reporter)
{
    auto* worker = new TMailThread(magIdx, magCnt, std::move(connect), std::move(reporter));
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    QList<QPointer<TMailThread>>& workers = Workers();
    workers.removeAll(nullptr);
    workers << worker;
    worker->start();
    return worker;
}

int RunningSendWorkers()
{
    int running = 0;
    for (const QPointer<TMailThread>& w : Workers())
        if (w && !w->isFinished())
            ++running;
    return running;
}

void RequestStopSendWorkers()
{
    for (const QPointer<TMailThread>& w : Workers())
        if (w)
            w->requestStop();
}

void WaitForSendWorkers(const std::function<void()>& whileWaiting)
{
    // By index: whileWaiting may run code that starts another worker.
    for (qsizetype i = 0; i < Workers().size(); ++i) {
        const QPointer<TMailThread> w = Workers()[i];
        while (w && !w->wait(QDeadlineTimer(20)))
            whileWaiting();
    }
    Workers().removeAll(nullptr);
}

}  // namespace yorukana
