#include "mail/SmtpClient.h"

#include "mail/MailConnection.h"
#include "mail/Credentials.h"
#include "mail/MailError.h"
#include "mail/Mailbox.h"

#include <QSysInfo>

#include <utility>

namespace yorukana {

namespace {

// "Service not available, closing transmission channel".
constexpr int kClosingCode = 421;

QString ClientName(const QString& configured)
{
    if (!configured.isEmpty())
        return configured;
    // A machine name with other characters, such as an underscore or a Japanese letter, does not
    // fit as a host name in EHLO, so "localhost" takes its place. A configured name is used
    // unchecked.
    const QString name = QSysInfo::machineHostName();
    const bool usable = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
               || c == u'.';
    });
    return usable ? name : u"localhost"_qs;
}

}  // namespace

QStringList SmtpSendResult::accepted() const
{
    QStringList list;
    for (const RecipientResult& r : recipients)
        if (r.accepted())
            list.append(r.address);
    return list;
}

QList<RecipientResult> SmtpSendResult::refused() const
{
    QList<RecipientResult> list;
    for (const RecipientResult& r : recipients)
        if (!r.accepted())
            list.append(r);
    return list;
}

// Text, failure kind and reply code are copied from the cause, so a handler that knows only
// MailError sees the same values as without the wrapping.
SmtpTransactionError::SmtpTransactionError(const MailError& cause, SmtpSendResult partial, bool afterMessage)
    : MailError(cause.text(), cause.failure(), cause.replyCode()), partial_(std::move(partial)), afterMessage_(afterMessage)
{
}

SmtpReply LocallyRefusedRecipient()
{
    return {553, {u"5.1.3 宛先アドレスの形式が正しくないため、サーバには送りませんでした"_qs}};
}

// ".a\nb" becomes "..a\r\nb\r\n.\r\n": the leading dot is doubled so that the line cannot be taken
// for the end of the message. An empty message gives just ".\r\n".
QByteArray DataBlock(QByteArrayView message)
{
    QByteArray out;
    // Room for growth by line ends and doubled dots: 3200 bytes reserve 3308. It is an estimate
    // only; a message with very short lines makes the array grow again.
    out.reserve(message.size() + message.size() / 32 + 8);
    bool lineStart = true;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
            // CR LF is taken as one line end; a CR or LF alone also counts as one, so no bare CR
            // or LF reaches the server.
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = false;
    }
    // A message without a final line end gets one, because the closing dot must stand on a line of
    // its own.
    if (!lineStart)
        out += "\r\n";
    out += ".\r\n";
    return out;
}

SmtpClient::SmtpClient(SmtpOptions options, ProtocolLog log)
    : options_(std::move(options)), connection_(std::make_unique<MailConnection>(std::move(log)))
{
    connection_->setStop(options_.stop);
}

SmtpClient::~SmtpClient() = default;

bool SmtpClient::isOpen() const
{
    return connection_->isOpen();
}

bool SmtpClient::encrypted() const
{
    return connection_->encrypted();
}

bool SmtpClient::pipelining() const
{
    return hasExtension(u"PIPELINING"_qs);
}

// Compares the first word of each line, so "SIZE 1000" is found under SIZE. The old "AUTH=LOGIN"
// form would not be found under AUTH, which is why authMechanisms reads the lines itself.
bool SmtpClient::hasExtension(const QString& keyword) const
{
    for (const QString& line : extensions_)
        if (line.section(u' ', 0, 0).compare(keyword, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList SmtpClient::authMechanisms() const
{
    QStringList mechanisms;
    for (const QString& line : extensions_) {
        // "AUTH LOGIN PLAIN", and the old form "AUTH=LOGIN PLAIN".
        if (line.startsWith(u"AUTH ", Qt::CaseInsensitive) || line.startsWith(u"AUTH=", Qt::CaseInsensitive))
            for (const QString& m : line.mid(5).split(u' ', Qt::SkipEmptyParts))
                mechanisms.append(m.toUpper());
    }
    return mechanisms;
}

// Reads lines until the parser reports a complete reply. The one deadline covers all of them, so a
// server that sends a long reply line by line cannot stretch the wait.
SmtpReply SmtpClient::readReply(int timeoutMs, const QString& step)
{
    const QDeadlineTimer deadline(timeoutMs);
    SmtpReplyParser parser;
    QByteArray received;
    try {
        for (;;) {
            const QByteArray line = connection_->readLine(deadline, kMaxReplyLineLength);
            received += line + "\r\n";
            if (parser.addLine(line))
                break;
        }
    } catch (const MailError& e) {
        // What did arrive is logged before closing. The connection cannot be used further: the
        // rest of this reply could still come in and be taken for the answer to the next command.
        connection_->logReceived(received);
        connection_->close();
        // Which wait ended it: a publisher reading "no answer" needs to know where.
        if (e.failure() == MailFailure::TimedOut)
            throw MailError(e.text() + u": " + step + u"を " + SecondsText(timeoutMs) + u"待ちました", e.failure());
        if (e.failure() == MailFailure::ConnectionLost)
            throw MailError(e.text() + u": " + step + u"を待っていました", e.failure());
        throw;
    }
    connection_->logReceived(received);
    return parser.take();
}

void SmtpClient::write(const QByteArray& bytes, const QString& what, bool secret)
{
    try {
        connection_->write(bytes, secret, options_.timeouts.writeMs);
    } catch (const MailError& e) {
        throw MailError(e.text() + u": " + what + u"の送信中", e.failure());
    }
}

SmtpReply SmtpClient::command(const QByteArray& line, int timeoutMs, const QString& step, bool secret)
{
    write(line + "\r\n", step, secret);
    return readReply(timeoutMs, step + u" への応答");
}

// Asks for one exact code instead of any positive reply, because the steps of a login differ in
// it: 334 asks for more, and 235 ends it.
SmtpReply SmtpClient::expect(const QByteArray& line, int okCode, const QString& step, bool secret)
{
    SmtpReply reply = command(line, options_.timeouts.replyMs, step, secret);
    if (reply.code != okCode)
        throw RefusedBy(reply);
    return reply;
}

MailError SmtpClient::RefusedBy(const SmtpReply& reply)
{
    return MailError(reply.text(), MailFailure::Reply, reply.code);
}

// The server closes after a 421 whatever the client sends, and a server that kept reading
// would take the rest of the transaction without a verdict to give: nothing more goes out.
void SmtpClient::failIfClosing(const SmtpReply& reply)
{
    if (reply.code != kClosingCode)
        return;
    connection_->close();
    transactionOpen_ = false;
    throw RefusedBy(reply);
}

void SmtpClient::open()
{
    // The state of an earlier session is cleared first, so that calling open() again does not
    // start with old extensions or a pending RSET.
    authenticated_ = false;
    transactionOpen_ = false;
    extensions_.clear();
    try {
        connection_->open(options_.host, options_.port, options_.security == SmtpSecurity::ImplicitTls,
                          options_.timeouts.connectMs);
        const SmtpReply greeting = readReply(options_.timeouts.replyMs, u"接続時の挨拶"_qs);
        if (greeting.code != 220)
            throw RefusedBy(greeting);
        hello();
        if (options_.security == SmtpSecurity::StartTls) {
            // Without the upgrade the login and the mail would cross the network in the
            // clear; the user asked for TLS, so there is no quiet way on.
            if (!hasExtension(u"STARTTLS"_qs))
                throw MailError(u"サーバがSTARTTLSに対応していないため、暗号化せずに送ることはしませんでした"_qs);
            expect("STARTTLS", 220, u"STARTTLS"_qs);
            connection_->startTls(options_.timeouts.connectMs);
            // The extensions have to be asked for again after the upgrade: what the server offers
            // under TLS can differ, often in AUTH, and the earlier list came over an unprotected
            // line.
            hello();
        }
        if (!options_.user.isEmpty())
            login();
    } catch (...) {
        connection_->close();
        throw;
    }
}

// Replaces extensions_ as a whole. The first line of the EHLO reply is the server's greeting, so
// the keywords start at the second.
void SmtpClient::hello()
{
    const QByteArray name = ClientName(options_.clientName).toLatin1();
    SmtpReply reply = command("EHLO " + name, options_.timeouts.replyMs, u"EHLO"_qs);
    if (reply.positive()) {
        extensions_ = reply.lines.mid(1);
        return;
    }
    // HELO announces no extensions, so the list must be empty: no pipelining and no login are
    // tried after it, and a session that requires STARTTLS stops in open().
    extensions_.clear();
    reply = command("HELO " + name, options_.timeouts.replyMs, u"HELO"_qs);
    if (!reply.positive())
        throw RefusedBy(reply);
}

void SmtpClient::login()
{
    // A problem with the user name or password ends the login before any AUTH line is written.
    if (const std::optional<LoginProblem> problem = SmtpLoginProblem(options_.user, options_.password))
        throw MailError(problem->message);
    const QByteArray user = options_.user.toUtf8();
    const QByteArray password = options_.password.toUtf8();
    const QStringList mechanisms = authMechanisms();
    // LOGIN is preferred when both are offered. The user name and the password go out as separate
    // base64 lines, each flagged as secret for the connection; the command itself is not.
    if (mechanisms.contains(u"LOGIN"_qs)) {
        expect("AUTH LOGIN", 334, u"AUTH LOGIN"_qs);
        expect(user.toBase64(), 334, u"AUTH LOGIN のユーザ名"_qs, true);
        expect(password.toBase64(), 235, u"AUTH LOGIN のパスワード"_qs, true);
        authenticated_ = true;
    } else if (mechanisms.contains(u"PLAIN"_qs)) {
        // PLAIN sends three fields in one, separated by NUL, with the first (the identity to act
        // as) left empty. User "u" and password "p" give the bytes 0, u, 0, p. The NULs are built
        // as arrays because a string literal would end at them.
        expect("AUTH PLAIN " + QByteArray(QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64(), 235,
               u"AUTH PLAIN"_qs, true);
        authenticated_ = true;
    }
    // A server that offers neither takes the mail without a login or refuses it with
    // its own reply.
}

SmtpSendResult SmtpClient::send(const QString& from, const QStringList& recipients, QByteArrayView message)
{
    if (!IsPlainMailbox(from))
        throw MailError(u"差出人のメールアドレスの形式が正しくありません"_qs);
    if (recipients.isEmpty())
        throw MailError(u"宛先がありません"_qs);
    if (!connection_->isOpen())
        throw MailError(u"サーバに接続していません"_qs);

    // Each address is checked on its own before any command is written: one that is no
    // plain mailbox is refused here, and the others still get the message.
    SmtpSendResult result;
    // Indexes into result.recipients of the addresses the server will be asked about. They let the
    // replies be filled in later while the list keeps the caller's order, refused addresses
    // included.
    QList<qsizetype> toServer;
    for (const QString& r : recipients) {
        if (IsPlainMailbox(r)) {
            toServer.append(result.recipients.size());
            result.recipients.append({r, SmtpReply{}});
        } else {
            result.recipients.append({r, LocallyRefusedRecipient()});
        }
    }
    if (toServer.isEmpty())
        return result;

    // Everything from here is one transaction: a failure carries what the recipients were
    // told so far, and whether the message had already gone out whole.
    bool afterMessage = false;
    try {
        // result and afterMessage are passed by reference, so what transaction() wrote before
        // throwing is still there for the SmtpTransactionError.
        transaction(from, toServer, message, result, afterMessage);
    } catch (const MailError& e) {
        throw SmtpTransactionError(e, result, afterMessage);
    }
    return result;
}

void SmtpClient::transaction(const QString& from, const QList<qsizetype>& toServer, QByteArrayView message,
                             SmtpSendResult& result, bool& afterMessage)
{
    auto rcptTo = [&](qsizetype i) -> QByteArray { return "RCPT TO:<" + result.recipients[i].address.toUtf8() + ">"; };
    const int replyMs = options_.timeouts.replyMs;

    // A transaction that ended with the reply to its message leaves the server ready for
    // the next one; only one cut short needs a RSET first.
    const bool reset = std::exchange(transactionOpen_, true);
    const QByteArray mailFrom = "MAIL FROM:<" + from.toUtf8() + ">\r\n";
    SmtpReply fromReply;
    SmtpReply data;
    if (pipelining()) {
        // One flight up to DATA: a server that accepted no recipient refuses the DATA.
        QByteArray flight = reset ? QByteArray("RSET\r\n") : QByteArray();
        flight += mailFrom;
        for (qsizetype i : toServer)
            flight += rcptTo(i) + "\r\n";
        flight += "DATA\r\n";
        write(flight, u"MAIL FROM から DATA まで"_qs);
        if (reset) {
            const SmtpReply resetReply = readReply(replyMs, u"RSET への応答"_qs);
            failIfClosing(resetReply);
            if (!resetReply.positive())
                throw RefusedBy(resetReply);
        }
        fromReply = readReply(replyMs, u"MAIL FROM への応答"_qs);
        failIfClosing(fromReply);
        for (qsizetype i : toServer) {
            result.recipients[i].reply = readReply(replyMs, u"RCPT TO への応答"_qs);
            failIfClosing(result.recipients[i].reply);
        }
        data = readReply(replyMs, u"DATA への応答"_qs);
        failIfClosing(data);
        if (data.code == 354 && (!fromReply.positive() || result.accepted().isEmpty())) {
            // A server that opened the message anyway gets an empty one, which it
            // delivers to nobody.
            write(".\r\n", u"空の本文"_qs);
            failIfClosing(readReply(options_.timeouts.dataEndMs, u"空の本文への応答"_qs));
            data = {};
        }
        if (!fromReply.positive()) {
            // Replies to RCPT after a refused MAIL FROM ("503 need MAIL") say nothing of the
            // recipients: they share the sender's fate.
            for (qsizetype i : toServer)
                result.recipients[i].reply = {};
            throw RefusedBy(fromReply);
        }
        if (result.accepted().isEmpty())
            return;
    } else {
        if (reset) {
            const SmtpReply resetReply = command("RSET", replyMs, u"RSET"_qs);
            failIfClosing(resetReply);
            if (!resetReply.positive())
                throw RefusedBy(resetReply);
        }
        write(mailFrom, u"MAIL FROM"_qs);
        fromReply = readReply(replyMs, u"MAIL FROM への応答"_qs);
        failIfClosing(fromReply);
        if (!fromReply.positive()) {
            transactionOpen_ = false;  // nothing was opened
            throw RefusedBy(fromReply);
        }
        for (qsizetype i : toServer) {
            result.recipients[i].reply = command(rcptTo(i), replyMs, u"RCPT TO"_qs);
            failIfClosing(result.recipients[i].reply);
        }
        if (result.accepted().isEmpty()) {
            const SmtpReply resetReply = command("RSET", replyMs, u"RSET"_qs);
            failIfClosing(resetReply);
            if (resetReply.positive())
                transactionOpen_ = false;
            return;
        }
        data = command("DATA", replyMs, u"DATA"_qs);
        failIfClosing(data);
    }
    if (data.code != 354)
        throw RefusedBy(data);
    write(DataBlock(message), u"本文"_qs);
    // From here the server may have taken the message: only its reply tells.
    afterMessage = true;
    result.reply = readReply(options_.timeouts.dataEndMs, u"本文の終わり (.) への応答"_qs);
    // The reply to the message ends the transaction, whatever it says.
    transactionOpen_ = false;
    failIfClosing(result.reply);
    if (!result.reply.positive())
        throw RefusedBy(result.reply);
    result.sent = true;
}

void SmtpClient::quit() noexcept
{
    try {
        // The wait is cut to five seconds at most: with the default replyMs of 120000 a silent
        // server would otherwise hold up the end of the session for two minutes.
        if (connection_->isOpen())
            command("QUIT", qMin(options_.timeouts.replyMs, 5000), u"QUIT"_qs);
    } catch (...) {
    }
    connection_->close();
}

}  // namespace yorukana
