/*
 * Runs a blocking, line-based conversation with a mail server over one QSslSocket, which open()
 * creates anew and close() destroys. A null socket_ is what "closed" means here: reads, writes and
 * startTls() begin by refusing it, and the waits that fail close the connection before they throw.
 * open() comes first; startTls() may then upgrade a plain connection with the TLS settings open()
 * already put on the socket. With a stop flag set, waits for the handshake, for input and for
 * output run in short slices, so one blocking call is repeated until data, deadline or stop ends
 * it.
 */
#include "mail/MailConnection.h"

#include "mail/MailError.h"
#include "platform/SystemText.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>

namespace yorukana {

namespace {

// Built anew for each open(), which applies it to plain connections too, so an unreadable extra
// certificate file fails the connection even before any TLS begins.
QSslConfiguration TlsConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Set explicitly, so a process-wide default changed elsewhere cannot switch the check off.
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString extra = qEnvironmentVariable("YORUKANA_EXTRA_CA_FILE");
    if (!extra.isEmpty()) {
        // fromPath() gives an empty list both for a missing file and for one without a PEM
        // certificate; the existence test below only picks which of the two the message names.
        const auto certificates = QSslCertificate::fromPath(extra, QSsl::Pem);
        if (certificates.isEmpty())
            throw MailError(u"証明書ファイルを読めません: "_qs + extra + u": "
                            + (QFile::exists(extra) ? u"PEM 形式の証明書がありません"_qs : u"ファイルがありません"_qs));
        // Adds to the authorities already in the configuration instead of replacing them, so
        // public servers still validate.
        config.addCaCertificates(certificates);
    }
    return config;
}

// Why a certificate was refused, in the publisher's words.
QString CertificateProblem(QSslError::SslError error)
{
    switch (error) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain: return u"サーバの証明書が自己署名で、信頼できません"_qs;
    case QSslError::CertificateExpired: return u"サーバの証明書の有効期限が切れています"_qs;
    case QSslError::CertificateNotYetValid: return u"サーバの証明書がまだ有効になっていません"_qs;
    case QSslError::HostNameMismatch: return u"サーバの証明書の名前がサーバ名と一致しません"_qs;
    // These four codes share one meaning for the user: the chain does not lead to an authority
    // this machine knows.
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted: return u"サーバの証明書を発行した認証局を確かめられません"_qs;
    case QSslError::CertificateRevoked: return u"サーバの証明書が失効しています"_qs;
    default: return u"サーバの証明書を確かめられません"_qs;
    }
}

// Joins one text for each certificate error. When the list is empty, the handshake failed for
// another reason, such as the server hanging up, and the socket's own error is reported instead.
QString HandshakeErrorText(const QSslSocket& socket)
{
    QStringList texts;
    for (const QSslError& error : socket.sslHandshakeErrors())
        texts.append(ReasonWithLibraryText(CertificateProblem(error.error()), error.errorString()));
    if (texts.isEmpty())
        texts.append(ReasonWithLibraryText(SocketProblem(socket.error()), socket.errorString()));
    return u"TLSの接続に失敗しました: "_qs + texts.join(u"; ");
}

// How often a wait looks at the stop flag.
constexpr qint64 kStopSliceMs = 100;
// Pieces a line too long to keep is read in while it is dropped.
constexpr qint64 kSkipPiece = 64 * 1024;

}  // namespace

QString StoppedWaitText()
{
    return u"送信の中止を求められたため、接続を閉じました"_qs;
}

QString SocketProblem(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return u"サーバが接続を拒否しました"_qs;
    case QAbstractSocket::RemoteHostClosedError: return u"サーバが接続を切断しました"_qs;
    case QAbstractSocket::HostNotFoundError: return u"サーバ名が見つかりません"_qs;
    case QAbstractSocket::SocketAccessError: return u"接続する権限がありません"_qs;
    case QAbstractSocket::SocketResourceError: return u"接続に使う資源が足りません"_qs;
    case QAbstractSocket::SocketTimeoutError: return u"サーバの応答がありません (タイムアウト)"_qs;
    case QAbstractSocket::NetworkError: return u"ネットワークに問題があります"_qs;
    case QAbstractSocket::SslHandshakeFailedError: return u"TLS の接続を確立できません"_qs;
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return u"TLS の処理に失敗しました"_qs;
    case QAbstractSocket::TemporaryError: return u"一時的なエラーです。しばらくしてから試してください"_qs;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError: return u"プロキシ経由で接続できません"_qs;
    default: return u"サーバとの通信に失敗しました"_qs;
    }
}

// Rounds up, so a short time-out never reads as 0: 15000 gives 15, 1500 gives 2 and 200 gives 1.
QString SecondsText(int milliseconds)
{
    return QString::number((milliseconds + 999) / 1000) + u" 秒";
}

namespace {

QString ConnectFailureText(const QAbstractSocket& socket, const QString& host, int port, int timeoutMs)
{
    const QString where = u"サーバ "_qs + host + u':' + QString::number(port) + u" に接続できません";
    if (socket.error() == QAbstractSocket::SocketTimeoutError)
        return where + u" (タイムアウト " + SecondsText(timeoutMs) + u")";
    return where + u": " + ReasonWithLibraryText(SocketProblem(socket.error()), socket.errorString());
}

}  // namespace

MailConnection::MailConnection(ProtocolLog log) : log_(std::move(log)) {}

MailConnection::~MailConnection()
{
    close();
}

// The time-out counts separately for the TCP connection and for the handshake, so with tls the
// call can last about twice timeoutMs.
void MailConnection::open(const QString& host, int port, bool tls, int timeoutMs)
{
    failIfStopped();
    if (port < 1 || port > 65535)
        throw MailError(u"ポート番号は 1 から 65535 の間で指定してください: "_qs + QString::number(port));
    if (host.trimmed().isEmpty())
        throw MailError(u"サーバ名が空です"_qs);
    // Drops a connection left from an earlier open(), so the object can be used again for another
    // server.
    close();
    host_ = host.trimmed();
    socket_ = std::make_unique<QSslSocket>();
    socket_->setSslConfiguration(TlsConfiguration());
    // Set for both paths, so that a later startTls() checks the certificate against the same host
    // name.
    socket_->setPeerVerifyName(host_);
    if (tls) {
        socket_->connectToHostEncrypted(host_, quint16(port));
        if (!socket_->waitForConnected(timeoutMs)) {
            // The text is taken before close(), which destroys the socket that holds the error.
            // The other failure paths keep this order too.
            const QString text = ConnectFailureText(*socket_, host_, port, timeoutMs);
            close();
            throw MailError(text);
        }
        noDelay();
        waitEncrypted(timeoutMs);
        return;
    }
    socket_->connectToHost(host_, quint16(port));
    if (!socket_->waitForConnected(timeoutMs)) {
        const QString text = ConnectFailureText(*socket_, host_, port, timeoutMs);
        close();
        throw MailError(text);
    }
    noDelay();
}

// Each flight is written whole and then waits for its reply, so holding back a short
// flight for an acknowledgement (Nagle) only adds a delayed-ACK wait to every message.
void MailConnection::noDelay()
{
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void MailConnection::startTls(int timeoutMs)
{
    failIfClosed();
    socket_->startClientEncryption();
    waitEncrypted(timeoutMs);
}

void MailConnection::waitEncrypted(int timeoutMs)
{
    // A handshake wait that runs out goes on where it was when called again, so it is
    // waited for in slices that look at the stop flag between them.
    const QDeadlineTimer deadline(timeoutMs);
    // Another round is taken only while the last wait merely timed out, the socket is still
    // connected and the deadline has not passed; anything else is a real failure. For example,
    // with a stop flag and 15000 ms, a silent server costs about 150 rounds of 100 ms.
    for (;;) {
        const qint64 slice = stop_ ? std::min(kStopSliceMs, deadline.remainingTime()) : deadline.remainingTime();
        if (socket_->waitForEncrypted(int(std::max<qint64>(0, slice))) && socket_->isEncrypted())
            return;
        if (stop_ && *stop_) {
            close();
            throw MailError(StoppedWaitText(), MailFailure::Stopped);
        }
        if (deadline.hasExpired() || socket_->state() != QAbstractSocket::ConnectedState
            || socket_->error() != QAbstractSocket::SocketTimeoutError)
            break;
    }
    const QString text = socket_->error() == QAbstractSocket::SocketTimeoutError
                             ? u"TLSの接続に失敗しました (タイムアウト "_qs + SecondsText(timeoutMs) + u")"
                             : HandshakeErrorText(*socket_);
    close();
    throw MailError(text);
}

// Loops between looking at the buffer and waiting for more, until a whole line is there. It logs
// nothing itself: received text reaches the log through logReceived().
QByteArray MailConnection::readLine(QDeadlineTimer deadline, const LineRead& how, bool* tooLong)
{
    failIfClosed();
    if (how.idleMs > 0)
        deadline = QDeadlineTimer(how.idleMs);
    bool skipping = false;
    for (;;) {
        if (skipping) {
            // Reads the rest in pieces, so the dropped line is never held in memory whole. Only a
            // piece that ends in a line feed ends the skipping; the bytes after it stay buffered
            // as the next line.
            while (socket_->bytesAvailable() > 0) {
                if (socket_->readLine(kSkipPiece).endsWith('\n')) {
                    if (tooLong)
                        *tooLong = true;
                    return {};
                }
            }
        } else if (socket_->canReadLine()) {
            // The extra room is for the line end, which does not count towards maxLength.
            QByteArray line = socket_->readLine(how.maxLength + 3);
            if (line.endsWith('\n')) {
                line.chop(line.endsWith("\r\n") ? 2 : 1);
                return line;
            }
            if (!how.skipTooLong)
                break;  // longer than allowed
            skipping = true;
            // No line feed has come yet, and the bytes waiting already exceed the longest line
            // plus CR LF: with a maxLength of 2048, that is from 2051 bytes on. Without this test,
            // a server that never ends its line would make the buffer grow until the deadline.
            continue;
        } else if (socket_->bytesAvailable() > how.maxLength + 2) {
            if (!how.skipTooLong)
                break;
            skipping = true;
            continue;
        }
        // Data that arrived before the server closed is still read above.
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            close();
            throw MailError(u"サーバが接続を切断しました"_qs, MailFailure::ConnectionLost);
        }
        // The idle time starts again only when the buffer grew, since waitReadable() also returns
        // when the connection closed.
        const qint64 before = socket_->bytesAvailable();
        waitReadable(deadline);
        if (how.idleMs > 0 && socket_->bytesAvailable() > before)
            deadline = QDeadlineTimer(how.idleMs);
    }
    // The rest of the line is still unread and would be taken for the next reply, so the
    // connection cannot be used further.
    close();
    throw MailError(u"サーバの応答行が長すぎます"_qs);
}

void MailConnection::waitReadable(const QDeadlineTimer& deadline)
{
    for (;;) {
        failIfStopped();
        if (deadline.hasExpired()) {
            close();
            throw MailError(u"サーバの応答がありません (タイムアウト)"_qs, MailFailure::TimedOut);
        }
        // At least 1, as the time may run out after the test above; at most an hour, so that the
        // value fits an int. A longer deadline just takes more rounds.
        const qint64 left = qBound(qint64(1), deadline.remainingTime(), qint64(3600000));
        // A closed connection returns normally instead of throwing, so that readLine() can first
        // hand out what is still buffered.
        if (socket_->waitForReadyRead(int(stop_ ? std::min(left, kStopSliceMs) : left))
            || socket_->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void MailConnection::write(const QByteArray& data, bool secret, int timeoutMs)
{
    failIfClosed();
    // Logged before sending, so a piece whose write fails is in the log as well. The secret mark
    // goes along for the log to act on.
    if (log_)
        log_(LogPiece{LogDirection::Sent, data, secret});
    if (socket_->write(data) != data.size()) {
        const QString text = u"サーバへ送れません: "_qs + ReasonWithLibraryText(SocketProblem(socket_->error()), socket_->errorString());
        close();
        throw MailError(text, MailFailure::ConnectionLost);
    }
    // Blocking use has no event loop to drain the buffer: push it out now. The time-out
    // counts from the last progress, so a large message on a slow line still goes out.
    QDeadlineTimer deadline(timeoutMs);
    while (socket_->bytesToWrite() > 0) {
        failIfStopped();
        const qint64 left = qMax(qint64(1), deadline.remainingTime());
        if (socket_->waitForBytesWritten(int(stop_ ? std::min(left, kStopSliceMs) : left))) {
            deadline = QDeadlineTimer(timeoutMs);
            continue;
        }
        // Read before close(), as it decides both the text and the failure kind: a time-out means
        // the server stopped taking bytes, anything else that the connection broke.
        const bool timedOut = socket_->error() == QAbstractSocket::SocketTimeoutError;
        if (timedOut && !deadline.hasExpired() && socket_->state() == QAbstractSocket::ConnectedState)
            continue;  // only a slice ran out
        const QString text = timedOut ? QString(u"サーバへの送信がタイムアウトしました ("_qs + SecondsText(timeoutMs) + u")")
                                      : QString(u"サーバへ送れません: "_qs
                                                + ReasonWithLibraryText(SocketProblem(socket_->error()),
                                                                        socket_->errorString()));
        close();
        throw MailError(text, timedOut ? MailFailure::TimedOut : MailFailure::ConnectionLost);
    }
}

void MailConnection::logReceived(const QByteArray& data)
{
    if (log_)
        log_(LogPiece{LogDirection::Received, data, false});
}

// Stricter than failIfClosed(): after the server hangs up this is false, while socket_ still
// exists and readLine() can deliver the lines that had arrived.
bool MailConnection::isOpen() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool MailConnection::encrypted() const
{
    return socket_ && socket_->isEncrypted();
}

void MailConnection::close() noexcept
{
    if (!socket_)
        return;
    // abort() drops unsent bytes and does not wait, which suits the error paths and the
    // destructor. Calling close() again does nothing.
    socket_->abort();
    socket_.reset();
}

void MailConnection::failIfClosed()
{
    if (!socket_)
        throw MailError(u"サーバに接続していません"_qs);
}

// Closes before it throws, so after a stop the caller has to call open() again, which itself
// refuses while the flag stays set.
void MailConnection::failIfStopped()
{
    if (!stop_ || !*stop_)
        return;
    close();
    throw MailError(StoppedWaitText(), MailFailure::Stopped);
}

}  // namespace yorukana
