/*
 * Sends one fixed message from an address to itself over SMTP, either on the calling thread or
 * through a background job. The job hands copies of its members to a worker, which logs in to the
 * POP server first when the settings ask for it, then holds the SMTP conversation and checks the
 * sender's domain. Results travel back as signals posted through report(). A signer and its
 * records must be set before start(), since the copies are taken there.
 */
#include "sending/SendTestMail.h"

#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"


namespace yorukana {

QByteArray TestMessage(const QString& address, const std::shared_ptr<const DkimSigner>& signer)
{
    MailMessage message;
    message.setFrom({QString(), address});
    message.setTo({{QString(), address}});
    message.setSubject(u"ヨルカナ送信テスト"_qs);
    message.setBody(u"テストメールを送信しました"_qs);
    return signer ? signer->sign(message.bytes()) : message.bytes();
}

void PopBeforeSmtp(const ServerSettings& settings, int timeoutMs)
{
    Pop3Login(Pop3OptionsFor(settings, timeoutMs));
}

void SendTestMail(const ServerSettings& settings, const QString& address,
                  const std::function<void(const QString&)>& logLine, const SmtpTimeouts& timeouts,
                  const std::shared_ptr<const DkimSigner>& signer)
{
    const QByteArray message = TestMessage(address, signer);
    // Pieces that give no log line are dropped. An empty logLine is tested for as well, because
    // calling an empty std::function throws.
    SmtpClient client(SmtpOptionsFor(settings, timeouts), [&logLine](const LogPiece& piece) {
        if (const auto line = ProtocolLogLine(piece); line && logLine)
            logLine(*line);
    });
    client.open();
    const SmtpSendResult result = client.send(address, {address}, message);
    // There is one recipient, so entry 0 holds its reply; value() yields a default entry if the
    // list is empty.
    if (!result.sent)
        throw MailError(result.recipients.value(0).reply.text());
    client.quit();
}

TestSendJob::TestSendJob(ServerSettings settings, QString address, SmtpTimeouts timeouts, QObject* parent)
    : BackgroundJob(parent), settings_(std::move(settings)), address_(std::move(address)), timeouts_(timeouts)
{
}

void TestSendJob::signWith(std::shared_ptr<const DkimSigner> signer, QList<DkimPublication> records)
{
    signer_ = std::move(signer);
    dkimRecords_ = std::move(records);
}

void TestSendJob::start()
{
    // The worker uses these copies rather than the members, and its shared_ptr keeps the signer
    // alive for the whole run.
    startWork([this, settings = settings_, address = address_, timeouts = timeouts_, signer = signer_,
               records = dkimRecords_] {
        if (settings.popBeforeSmtp) {
            try {
                PopBeforeSmtp(settings, timeouts.connectMs);
            } catch (const Error& e) {
                report([this, text = e.text()] { Q_EMIT popFailed(text); });
                // The run ends here: after popFailed neither smtpStarted, senderChecked nor
                // finished is emitted.
                return;
            }
        }
        report([this] { Q_EMIT smtpStarted(); });
        bool ok = true;
        QString error;
        try {
            SendTestMail(
                settings, address, [this](const QString& line) { report([this, line] { Q_EMIT logLine(line); }); },
                timeouts, signer);
        } catch (const Error& e) {
            ok = false;
            error = e.text();
        }
        // A refused sender is often the very thing the check explains, so it runs either way.
        const SenderDomainReport check = CheckSenderDomain(address, settings.smtpServer, records);
        report([this, check] { Q_EMIT senderChecked(check); });
        report([this, ok, error] { Q_EMIT finished(ok, error); });
    });
}

}  // namespace yorukana
