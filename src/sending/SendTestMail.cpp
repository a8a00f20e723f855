#include "sending/SendTestMail.h"

#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"

#include <QThread>

namespace yorukana {

QByteArray TestMessage(const QString& address, bool utf8WhenNeeded)
{
    MailMessage message;
    message.setUtf8WhenNeeded(utf8WhenNeeded);
    message.setFrom({QString(), address});
    message.setTo({{QString(), address}});
    message.setSubject(u"ヨルカナ送信テスト"_qs);
    message.setBody(u"テストメールを送信しました"_qs);
    return message.bytes();
}

void PopBeforeSmtp(const ServerSettings& settings, int timeoutMs)
{
    Pop3Login(Pop3OptionsFor(settings, timeoutMs));
}

void SendTestMail(const ServerSettings& settings, const QString& address,
                  const std::function<void(const QString&)>& logLine, const SmtpTimeouts& timeouts)
{
    const QByteArray message = TestMessage(address, settings.utf8WhenNeeded);
    SmtpClient client(SmtpOptionsFor(settings, timeouts), [&logLine](const LogPiece& piece) {
        if (const auto line = ProtocolLogLine(piece); line && logLine)
            logLine(*line);
    });
    client.open();
    const SmtpSendResult result = client.send(address, {address}, message);
    if (!result.sent)
        throw MailError(result.recipients.value(0).reply.text());
    client.quit();
}

TestSendJob::TestSendJob(ServerSettings settings, QString address, SmtpTimeouts timeouts)
    : settings_(std::move(settings)), address_(std::move(address)), timeouts_(timeouts)
{
}

void TestSendJob::start()
{
    TestSendJob* job = this;
    QThread* thread = QThread::create([job, settings = settings_, address = address_, timeouts = timeouts_] {
        if (settings.popBeforeSmtp) {
            try {
                PopBeforeSmtp(settings, timeouts.connectMs);
            } catch (const Error& e) {
                Q_EMIT job->popFailed(e.text());
                return;
            }
        }
        Q_EMIT job->smtpStarted();
        try {
            SendTestMail(settings, address, [job](const QString& line) { Q_EMIT job->logLine(line); }, timeouts);
            Q_EMIT job->finished(true, QString());
        } catch (const Error& e) {
            Q_EMIT job->finished(false, e.text());
        }
    });
    // The job lives on the starting thread, so its signals arrive there queued; it goes
    // away with the thread, after the thread's last signal was delivered.
    QObject::connect(thread, &QThread::finished, job, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

}  // namespace yorukana
