#pragma once
// POP3: the login of "POP before SMTP" (connect, USER, PASS, QUIT) and a mailbox read
// and emptied message by message. Port 995 is TLS from the first byte; other ports are
// plain, or upgraded with STLS when asked. Blocking with time-outs; the server's "-ERR"
// text is the error text.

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
    // larger than maxBytes is refused with MailError and left on the server.
    QByteArray retrieve(const Pop3Message& message, qint64 maxBytes);
    void remove(const Pop3Message& message);
    // Applies the removals and logs out.
    void quit();

private:
    Pop3Options options_;
    std::unique_ptr<Pop3Session> session_;
};

}  // namespace yorukana
