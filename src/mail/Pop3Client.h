#pragma once
// POP3: the login of "POP before SMTP" (connect, USER, PASS, QUIT) and a mailbox read
// and emptied message by message. Port 995 is TLS from the first byte; other ports are
// plain, or upgraded with STLS when asked. Blocking with time-outs; the server's "-ERR"
// text is the error text. The wait for a long answer (a large message) runs out only when
// nothing more comes for the reply time-out, however long the whole takes.

#include "mail/MailError.h"
#include "mail/ProtocolLog.h"

#include <QList>
#include <QString>

#include <memory>

namespace yorukana {

struct Pop3Options {
    QString host;
    int port = 110;
    QString user;
    QString password;
    int connectTimeoutMs = 30000;
    int replyTimeoutMs = 60000;
    bool startTls = false;  // STLS before the login on a port other than 995
};

inline constexpr int kPop3TlsPort = 995;

// Logs in and out again. Throws MailError when any step fails.
void Pop3Login(const Pop3Options& options, const ProtocolLog& log = {});

struct Pop3Message {
    int number = 0;  // valid for this session only
    QString uid;     // the server's lasting name for the message (UIDL)
    qint64 size = 0;
};

class Pop3Session;

// A message that cannot be taken whole (a line longer than any mail should hold): it was
// read to its end and dropped, and the session goes on with the next.
class Pop3UnreadableMessage : public MailError {
public:
    using MailError::MailError;
};

// A mailbox read over one session. Deletions take effect only at quit(): a session that
// ends otherwise (an error, the object destroyed) leaves every message where it was.
class Pop3Mailbox {
public:
    explicit Pop3Mailbox(const Pop3Options& options, ProtocolLog log = {});
    ~Pop3Mailbox();
    Pop3Mailbox(const Pop3Mailbox&) = delete;
    Pop3Mailbox& operator=(const Pop3Mailbox&) = delete;

    // Connects, secures and logs in. Throws MailError.
    void open();
    // Every message with its UIDL and size.
    QList<Pop3Message> messages();
    // The message as the server keeps it, line ends CR LF, dot-stuffing undone. A message
    // larger than maxBytes is refused with MailError and left on the server; one with a line
    // past 1 MB throws Pop3UnreadableMessage and the session goes on.
    QByteArray retrieve(const Pop3Message& message, qint64 maxBytes);
    // The message's header alone (TOP n 0), a line too long to keep left out; empty when the
    // server does not offer TOP.
    QByteArray header(const Pop3Message& message);
    void remove(const Pop3Message& message);
    // Applies the removals and logs out.
    void quit();

private:
    Pop3Options options_;
    std::unique_ptr<Pop3Session> session_;
};

}  // namespace yorukana
