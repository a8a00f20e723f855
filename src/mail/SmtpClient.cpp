#include "mail/SmtpClient.h"

#include "mail/MailConnection.h"
#include "mail/Credentials.h"
#include "mail/MailError.h"
#include "mail/Mailbox.h"

#include <QSysInfo>

#include <utility>

namespace yorukana {

namespace {

QString ClientName(const QString& configured)
{
    if (!configured.isEmpty())
        return configured;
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

SmtpReply LocallyRefusedRecipient()
{
    return {553, {u"5.1.3 宛先アドレスの形式が正しくないため、サーバには送りませんでした"_qs}};
}

QByteArray DataBlock(QByteArrayView message)
{
    QByteArray out;
    out.reserve(message.size() + message.size() / 32 + 8);
    bool lineStart = true;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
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
    if (!lineStart)
        out += "\r\n";
    out += ".\r\n";
    return out;
}

SmtpClient::SmtpClient(SmtpOptions options, ProtocolLog log)
    : options_(std::move(options)), connection_(std::make_unique<MailConnection>(std::move(log)))
{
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

SmtpReply SmtpClient::readReply(int timeoutMs)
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
    } catch (const MailError&) {
        connection_->logReceived(received);
        connection_->close();
        throw;
    }
    connection_->logReceived(received);
    return parser.take();
}

SmtpReply SmtpClient::command(const QByteArray& line, int timeoutMs, bool secret)
{
    connection_->write(line + "\r\n", secret);
    return readReply(timeoutMs);
}

SmtpReply SmtpClient::expect(const QByteArray& line, int okCode, bool secret)
{
    SmtpReply reply = command(line, options_.timeouts.replyMs, secret);
    if (reply.code != okCode)
        throw MailError(reply.text());
    return reply;
}

void SmtpClient::open()
{
    authenticated_ = false;
    transactionOpen_ = false;
    extensions_.clear();
    try {
        connection_->open(options_.host, options_.port, options_.security == SmtpSecurity::ImplicitTls,
                          options_.timeouts.connectMs);
        const SmtpReply greeting = readReply(options_.timeouts.replyMs);
        if (greeting.code != 220)
            throw MailError(greeting.text());
        hello();
        if (options_.security == SmtpSecurity::StartTls) {
            // Without the upgrade the login and the mail would cross the network in the
            // clear; the user asked for TLS, so there is no quiet way on.
            if (!hasExtension(u"STARTTLS"_qs))
                throw MailError(u"サーバがSTARTTLSに対応していないため、暗号化せずに送ることはしませんでした"_qs);
            expect("STARTTLS", 220);
            connection_->startTls(options_.timeouts.connectMs);
            hello();
        }
        if (!options_.user.isEmpty())
            login();
    } catch (...) {
        connection_->close();
        throw;
    }
}

void SmtpClient::hello()
{
    const QByteArray name = ClientName(options_.clientName).toLatin1();
    SmtpReply reply = command("EHLO " + name, options_.timeouts.replyMs);
    if (reply.positive()) {
        extensions_ = reply.lines.mid(1);
        return;
    }
    extensions_.clear();
    reply = command("HELO " + name, options_.timeouts.replyMs);
    if (!reply.positive())
        throw MailError(reply.text());
}

void SmtpClient::login()
{
    if (const std::optional<LoginProblem> problem = SmtpLoginProblem(options_.user, options_.password))
        throw MailError(problem->message);
    const QByteArray user = options_.user.toUtf8();
    const QByteArray password = options_.password.toUtf8();
    const QStringList mechanisms = authMechanisms();
    if (mechanisms.contains(u"LOGIN"_qs)) {
        expect("AUTH LOGIN", 334);
        expect(user.toBase64(), 334, true);
        expect(password.toBase64(), 235, true);
        authenticated_ = true;
    } else if (mechanisms.contains(u"PLAIN"_qs)) {
        expect("AUTH PLAIN " + QByteArray(QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64(), 235, true);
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
    auto rcptTo = [&](qsizetype i) -> QByteArray { return "RCPT TO:<" + result.recipients[i].address.toUtf8() + ">"; };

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
        connection_->write(flight);
        if (reset) {
            const SmtpReply resetReply = readReply(options_.timeouts.replyMs);
            if (!resetReply.positive())
                throw MailError(resetReply.text());
        }
        fromReply = readReply(options_.timeouts.replyMs);
        for (qsizetype i : toServer)
            result.recipients[i].reply = readReply(options_.timeouts.replyMs);
        data = readReply(options_.timeouts.replyMs);
        if (data.code == 354 && (!fromReply.positive() || result.accepted().isEmpty())) {
            // A server that opened the message anyway gets an empty one, which it
            // delivers to nobody.
            connection_->write(".\r\n");
            readReply(options_.timeouts.dataEndMs);
            data = {};
        }
        if (!fromReply.positive())
            throw MailError(fromReply.text());
        if (result.accepted().isEmpty())
            return result;
    } else {
        if (reset) {
            const SmtpReply resetReply = command("RSET", options_.timeouts.replyMs);
            if (!resetReply.positive())
                throw MailError(resetReply.text());
        }
        connection_->write(mailFrom);
        fromReply = readReply(options_.timeouts.replyMs);
        if (!fromReply.positive()) {
            transactionOpen_ = false;  // nothing was opened
            throw MailError(fromReply.text());
        }
        for (qsizetype i : toServer)
            result.recipients[i].reply = command(rcptTo(i), options_.timeouts.replyMs);
        if (result.accepted().isEmpty()) {
            if (command("RSET", options_.timeouts.replyMs).positive())
                transactionOpen_ = false;
            return result;
        }
        data = command("DATA", options_.timeouts.replyMs);
    }
    if (data.code != 354)
        throw MailError(data.text());
    connection_->write(DataBlock(message));
    result.reply = readReply(options_.timeouts.dataEndMs);
    // The reply to the message ends the transaction, whatever it says.
    transactionOpen_ = false;
    if (!result.reply.positive())
        throw MailError(result.reply.text());
    result.sent = true;
    return result;
}

void SmtpClient::quit() noexcept
{
    try {
        if (connection_->isOpen())
            command("QUIT", qMin(options_.timeouts.replyMs, 5000));
    } catch (...) {
    }
    connection_->close();
}

}  // namespace yorukana
