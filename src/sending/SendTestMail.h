#pragma once
// The test send of the connection settings: a fixed message to an address the user
// types, through the settings as shown, with the SMTP conversation as a log. The
// blocking steps run in TestSendJob, off the window's thread, so the window stays responsive.

#include "mail/DkimSigner.h"
#include "mail/SenderDomainCheck.h"
#include "mail/SmtpClient.h"
#include "platform/BackgroundJob.h"
#include "sending/ServerSettings.h"

#include <QString>

#include <functional>
#include <memory>

namespace yorukana {

inline constexpr int kTestSendTimeoutMs = 15000;

// The fixed test message, from and to `address`, with no display names, built by the rule
// of every message, signed when the address's domain has a DKIM key that signs
// (sending/DkimKeys.h: DkimSignerFor). Its text is plain ISO-2022-JP, so no magazine's
// charset choice touches it.
QByteArray TestMessage(const QString& address, const std::shared_ptr<const DkimSigner>& signer = {});

// The POP3 login of POP before SMTP with the settings' POP server. Throws MailError.
void PopBeforeSmtp(const ServerSettings& settings, int timeoutMs = kTestSendTimeoutMs);

// Connects, sends the test message, disconnects. Every log line goes to `logLine` as it
// happens (on the calling thread). Throws MailError with the server's or system's text.
void SendTestMail(const ServerSettings& settings, const QString& address,
                  const std::function<void(const QString&)>& logLine,
                  const SmtpTimeouts& timeouts = SmtpTimeouts::testSend(),
                  const std::shared_ptr<const DkimSigner>& signer = {});

// Both steps on a thread of their own, held by the dialog that shows them; results come
// back as its signals on the holder's thread. Destroying it waits for the test, which
// ends within its time-outs.
class TestSendJob : public BackgroundJob {
    Q_OBJECT
public:
    // Made idle: its signals are connected before start(), since a test that fails at
    // once (a closed port) is over before the caller's next line.
    TestSendJob(ServerSettings settings, QString address, SmtpTimeouts timeouts = SmtpTimeouts::testSend(),
                QObject* parent = nullptr);

    // The signer of the test message and the DKIM records the check asks for, both read
    // from the store on the holder's thread before start().
    void signWith(std::shared_ptr<const DkimSigner> signer, QList<DkimPublication> records);

    // Runs the test, once; with POP before SMTP ticked the POP login comes first. After
    // the SMTP conversation, sent or not, the From domain is checked (senderChecked).
    void start();

Q_SIGNALS:
    void logLine(const QString& line);
    // The POP login failed: nothing was sent to the SMTP server.
    void popFailed(const QString& error);
    // The POP login (if any) is done and the SMTP conversation begins.
    void smtpStarted();
    // The check of the From domain, just before finished().
    void senderChecked(const yorukana::SenderDomainReport& report);
    void finished(bool ok, const QString& error);

private:
    ServerSettings settings_;
    QString address_;
    SmtpTimeouts timeouts_;
    std::shared_ptr<const DkimSigner> signer_;
    QList<DkimPublication> dkimRecords_;
};

}  // namespace yorukana
