#pragma once
// The socket under the SMTP and POP3 clients: a blocking, line-oriented connection over
// QSslSocket with time-outs, usable on any thread without an event loop. TLS (from the
// first byte or upgraded later) always validates the server's certificate against the
// system's trusted certificates, plus the file named by YORUKANA_EXTRA_CA_FILE when set,
// and the server name. Every piece written or read goes to the protocol log.

#include "mail/ProtocolLog.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <memory>

class QSslSocket;

namespace yorukana {

class MailConnection {
public:
    static constexpr int kWriteTimeoutMs = 60000;

    explicit MailConnection(ProtocolLog log);
    ~MailConnection();
    MailConnection(const MailConnection&) = delete;
    MailConnection& operator=(const MailConnection&) = delete;

    // Throws MailError with the system's or the TLS layer's text.
    void open(const QString& host, int port, bool tls, int timeoutMs);
    void startTls(int timeoutMs);
    // One line without its line end; MailError on time-out, a closed connection or a line
    // longer than maxLength.
    QByteArray readLine(QDeadlineTimer deadline, qsizetype maxLength);
    // Writes all of data; MailError when the server stops taking bytes for timeoutMs or the
    // connection breaks.
    void write(const QByteArray& data, bool secret = false, int timeoutMs = kWriteTimeoutMs);
    // Hands a multi-line reply to the log as one piece.
    void logReceived(const QByteArray& data);

    bool isOpen() const;
    bool encrypted() const;
    // Closes at once; never throws.
    void close() noexcept;

private:
    void failIfClosed();
    void waitEncrypted(int timeoutMs);
    void noDelay();

    std::unique_ptr<QSslSocket> socket_;
    ProtocolLog log_;
    QString host_;
};

// Milliseconds as the user reads them in a time-out message: "15 秒".
QString SecondsText(int milliseconds);

// Why a socket failed, in the publisher's words; the socket's own text follows it in
// messages, in parentheses.
QString SocketProblem(QAbstractSocket::SocketError error);

}  // namespace yorukana
