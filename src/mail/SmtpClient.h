#pragma once
// An SMTP client session that owns its connection: greeting, EHLO (HELO when refused),
// STARTTLS or TLS from the first byte, AUTH LOGIN or PLAIN, then any number of mail
// transactions, then QUIT. Blocking with time-outs, so it runs on a worker thread as it
// is; the desktop runs it off the window's thread.
//
// A transaction reports every recipient on its own: the message goes to the recipients
// the server accepted, and the refused ones come back with the server's reply. With
// PIPELINING advertised, MAIL FROM and all RCPT TO go out in one flight. A 421 at any
// step means the server is closing: the transaction ends there, nothing more is written,
// and the connection is closed.

#include "mail/MailError.h"
#include "mail/ProtocolLog.h"
#include "mail/SmtpReply.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace yorukana {

class MailConnection;

enum class SmtpSecurity {
    Plain,        // no TLS at all
    StartTls,     // upgraded after the greeting; a server that does not offer it is refused
    ImplicitTls,  // TLS from the first byte (port 465)
};

// Every wait of a session is bounded; a time-out closes the connection and its message
// names the step that waited.
struct SmtpTimeouts {
    int connectMs = 30000;
    int replyMs = 120000;     // every reply but the one after the message
    int dataEndMs = 600000;   // the reply after the message's final dot
    int writeMs = 60000;      // a server that stops taking the bytes written to it

    // The desktop's test send: 15 s to connect and for every reply.
    static SmtpTimeouts testSend() { return {15000, 15000, 15000, 15000}; }
};

struct SmtpOptions {
    QString host;
    int port = 25;
    SmtpSecurity security = SmtpSecurity::Plain;
    QString user;      // logs in when not empty
    QString password;
    SmtpTimeouts timeouts;
    QString clientName;  // the EHLO argument; the machine's name when empty
    // When set, every wait of the session ends once it is (MailError of kind Stopped, the
    // connection closed). Must outlive the client.
    const std::atomic<bool>* stop = nullptr;
};

struct RecipientResult {
    QString address;
    SmtpReply reply;
    bool accepted() const { return reply.positive(); }
};

struct SmtpSendResult {
    QList<RecipientResult> recipients;  // in the order given
    bool sent = false;                  // the message went to the accepted recipients
    SmtpReply reply;                    // the server's reply to the message (when sent)

    QStringList accepted() const;
    QList<RecipientResult> refused() const;
};

// A transaction that failed as a whole (a reply that said no, a time-out, a lost
// connection). partial() holds what each recipient was told before the failure.
// afterMessage(): the message had gone out whole, so the failure is the server's verdict
// on it, or, when that never came (TimedOut, ConnectionLost), the server may have taken it.
class SmtpTransactionError : public MailError {
public:
    SmtpTransactionError(const MailError& cause, SmtpSendResult partial, bool afterMessage);
    const SmtpSendResult& partial() const { return partial_; }
    bool afterMessage() const { return afterMessage_; }

private:
    SmtpSendResult partial_;
    bool afterMessage_;
};

class SmtpClient {
public:
    explicit SmtpClient(SmtpOptions options, ProtocolLog log = {});
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // Connects, greets, secures and logs in. Throws MailError with the server's reply or
    // the system's text; the connection is then closed.
    void open();

    // One mail transaction: MAIL FROM, RCPT TO for each recipient, DATA with the message
    // (its line ends made CR LF, dot-stuffed); with PIPELINING all up to DATA leave in one
    // flight. A recipient that is no plain mailbox (mail/Mailbox.h) never reaches the
    // server: it is refused with LocallyRefusedRecipient() and the others go on. With no
    // recipient accepted nothing is sent (result.sent false). Throws MailError when the
    // message as a whole fails: MailError for a sender that is no plain mailbox or a
    // closed connection, before anything is written; SmtpTransactionError once the
    // transaction began (the sender, DATA or the message refused, a 421 at any step, a
    // time-out, a stop, the connection lost). The connection stays open for the next
    // message unless it was lost or the server said 421.
    SmtpSendResult send(const QString& from, const QStringList& recipients, QByteArrayView message);

    // QUIT and close. Never throws: the messages are out by then.
    void quit() noexcept;

    bool isOpen() const;
    bool encrypted() const;
    bool authenticated() const { return authenticated_; }
    bool pipelining() const;
    const QStringList& extensions() const { return extensions_; }

private:
    // step names what waited, for the message of a time-out or a lost connection.
    SmtpReply readReply(int timeoutMs, const QString& step);
    void write(const QByteArray& bytes, const QString& what, bool secret = false);
    SmtpReply command(const QByteArray& line, int timeoutMs, const QString& step, bool secret = false);
    SmtpReply expect(const QByteArray& line, int okCode, const QString& step, bool secret = false);
    static MailError RefusedBy(const SmtpReply& reply);
    // A 421: the server is closing. Closes the connection and throws the reply.
    void failIfClosing(const SmtpReply& reply);
    void transaction(const QString& from, const QList<qsizetype>& toServer, QByteArrayView message,
                     SmtpSendResult& result, bool& afterMessage);
    void hello();
    void login();
    bool hasExtension(const QString& keyword) const;
    QStringList authMechanisms() const;

    SmtpOptions options_;
    std::unique_ptr<MailConnection> connection_;
    QStringList extensions_;
    bool authenticated_ = false;
    bool transactionOpen_ = false;
};

// The message as DATA carries it: every line end CR LF, a dot doubled at the start of a
// line, ended by CR LF "." CR LF.
QByteArray DataBlock(QByteArrayView message);

// The reply a recipient gets that the client itself refused, without asking the server:
// an address that is no plain mailbox (mail/Mailbox.h).
SmtpReply LocallyRefusedRecipient();

}  // namespace yorukana
