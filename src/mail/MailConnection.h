#pragma once
// The socket under the SMTP and POP3 clients: a blocking, line-oriented connection over
// QSslSocket with time-outs, usable on any thread without an event loop. TLS (from the
// first byte or upgraded later) always validates the server's certificate against the
// system's trusted certificates, plus the file named by YORUKANA_EXTRA_CA_FILE when set,
// and the server name. Every piece written or read goes to the protocol log.
//
// A stop flag, when given, ends every wait once it is set (within a tenth of a second),
// so a program that closes need not sit out a server that went silent: the waits for
// bytes, for a write to drain and for the TLS handshake. Only the TCP connection's own
// wait (at most the connect time-out) runs to its end, since cutting it short abandons
// the attempt.

#include "mail/ProtocolLog.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <memory>

class QSslSocket;

namespace yorukana {

class MailConnection {
public:
    static constexpr int kWriteTimeoutMs = 60000;

    // How one line is read.
    struct LineRead {
        qsizetype maxLength = 2048;
        // When above 0, the wait ends once no byte came for this long, however long the line
        // takes as a whole (a large message on a slow line); the deadline is then not used.
        int idleMs = 0;
        // A longer line is read to its end and dropped (readLine() gives an empty line and
        // sets tooLong), so the conversation can go on, instead of failing.
        bool skipTooLong = false;
    };

    explicit MailConnection(ProtocolLog log);
    ~MailConnection();
    MailConnection(const MailConnection&) = delete;
    MailConnection& operator=(const MailConnection&) = delete;

    // Every wait from now on ends once *stop is set (MailError of kind Stopped); null for
    // none. The flag must outlive the connection.
    void setStop(const std::atomic<bool>* stop) { stop_ = stop; }

    // Throws MailError with the system's or the TLS layer's text.
    void open(const QString& host, int port, bool tls, int timeoutMs);
    void startTls(int timeoutMs);
    // One line without its line end; MailError on time-out, a stop, a closed connection or
    // a line longer than maxLength.
    QByteArray readLine(QDeadlineTimer deadline, qsizetype maxLength) { return readLine(deadline, LineRead{maxLength}); }
    QByteArray readLine(QDeadlineTimer deadline, const LineRead& how, bool* tooLong = nullptr);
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
    void failIfStopped();
    void waitEncrypted(int timeoutMs);
    // Until more bytes came or the connection closed; MailError on the deadline or a stop.
    void waitReadable(const QDeadlineTimer& deadline);
    void noDelay();

    std::unique_ptr<QSslSocket> socket_;
    ProtocolLog log_;
    QString host_;
    const std::atomic<bool>* stop_ = nullptr;
};

// The text of a wait that a stop ended.
QString StoppedWaitText();

// Milliseconds as the user reads them in a time-out message: "15 秒".
QString SecondsText(int milliseconds);

// Why a socket failed, in the publisher's words; the socket's own text follows it in
// messages, in parentheses.
QString SocketProblem(QAbstractSocket::SocketError error);

}  // namespace yorukana
