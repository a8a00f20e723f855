/*
 * Runs a POP3 conversation over one MailConnection, either for a bare login or for reading and
 * emptying a mailbox. Pop3Session holds the protocol steps: a command is written and its status
 * line read before the next goes out, and a long answer is then collected with lines().
 * Pop3Mailbox builds on it, so open() must come first, then messages(), whose numbers the other
 * calls take, and quit() last. Most failures close the connection before MailError is thrown,
 * which also leaves marked deletions unapplied.
 */
#include "mail/Pop3Client.h"

#include "mail/Credentials.h"
#include "mail/MailConnection.h"
#include "mail/MailError.h"
#include "mail/SmtpReply.h"

namespace yorukana {

class Pop3Session {
public:
    Pop3Session(const Pop3Options& options, const ProtocolLog& log) : options_(options), connection_(log) {}

    // Closes the connection on a refusal too, so a failed command() ends the whole session. For
    // "-ERR no such message" the error text is what follows the first four characters, "no such
    // message"; an answer of neither kind is quoted up to 80 bytes.
    QByteArray status()
    {
        const QByteArray line = connection_.readLine(QDeadlineTimer(options_.replyTimeoutMs), kMaxReplyLineLength);
        connection_.logReceived(line + "\r\n");
        if (line.startsWith("+OK"))
            return line;
        connection_.close();
        throw MailError(line.startsWith("-ERR") ? QString::fromUtf8(line.mid(4)).trimmed()
                                                : u"サーバの応答が不正です: "_qs + QString::fromUtf8(line.left(80)));
    }

    // The secret flag masks only the line sent; the server's answer is logged as it came.
    void command(const QByteArray& line, bool secret = false)
    {
        connection_.write(line + "\r\n", secret);
        status();
    }

    // A command the server may not offer (TOP): false for its "-ERR", and the session goes on.
    bool optionalCommand(const QByteArray& line)
    {
        connection_.write(line + "\r\n");
        const QByteArray reply = connection_.readLine(QDeadlineTimer(options_.replyTimeoutMs), kMaxReplyLineLength);
        connection_.logReceived(reply + "\r\n");
        if (reply.startsWith("+OK"))
            return true;
        if (reply.startsWith("-ERR"))
            return false;
        connection_.close();
        throw MailError(u"サーバの応答が不正です: "_qs + QString::fromUtf8(reply.left(80)));
    }

    void login()
    {
        // Checked before connecting, so a login that cannot work costs no connection.
        if (const std::optional<LoginProblem> problem = Pop3LoginProblem(options_.user, options_.password))
            throw MailError(problem->message);
        connection_.open(options_.host, options_.port, options_.port == kPop3TlsPort, options_.connectTimeoutMs);
        status();
        // The upgrade has to precede USER and PASS, or the login would cross the network in plain
        // text. On port 995 TLS is already running, so startTls has no effect there.
        if (options_.startTls && options_.port != kPop3TlsPort) {
            command("STLS");
            connection_.startTls(options_.connectTimeoutMs);
        }
        command("USER " + options_.user.toUtf8(), true);
        command("PASS " + options_.password.toUtf8(), true);
    }

    void quit()
    {
        // The answer is awaited before closing because the server carries out the deletions on
        // QUIT: a "-ERR" here reaches the caller as MailError.
        command("QUIT");
        connection_.close();
    }

    // The lines of a multi-line answer up to its "." line, dot-stuffing undone; MailError
    // past maxBytes (the rest is not read: the connection is closed). A line past the longest
    // kept is read to its end and left out, and tooLong set; without tooLong it fails.
    QList<QByteArray> lines(qint64 maxBytes, bool* tooLong = nullptr)
    {
        QList<QByteArray> lines;
        qint64 total = 0;
        const MailConnection::LineRead how{kMaxLine, options_.replyTimeoutMs, tooLong != nullptr};
        for (;;) {
            bool longLine = false;
            QByteArray line = connection_.readLine(QDeadlineTimer(), how, &longLine);
            if (longLine) {
                *tooLong = true;
                continue;
            }
            // Tested before the stuffed dot is removed: a text line "." arrives as "..", and
            // stripping it first would make it look like the end of the answer.
            if (line == ".")
                return lines;
            if (line.startsWith('.'))
                line.remove(0, 1);
            // The 2 stands for the CR LF that readLine took off, so the limit is measured on the
            // message as transferred. A total of exactly maxBytes still passes.
            total += line.size() + 2;
            if (total > maxBytes) {
                // The unread rest of the answer would otherwise be taken for the reply to the next
                // command.
                connection_.close();
                throw MailError(u"メールが大きすぎます ("_qs + QString::number(maxBytes) + u" バイトまで)"_qs);
            }
            lines.append(line);
        }
    }

    static QString TooLongText()
    {
        return u"1 行が "_qs + QString::number(kMaxLine) + u" バイトを超えています"_qs;
    }

    void closeNow() noexcept { connection_.close(); }

private:
    // Mail lines are at most 998 bytes; some servers pass longer ones on.
    static constexpr qsizetype kMaxLine = 1024 * 1024;

    // A reference, so the options must outlive the session. Pop3Mailbox passes its own member
    // options_, declared before session_ and so destroyed after it, not the caller's argument.
    const Pop3Options& options_;
    MailConnection connection_;
};

void Pop3Login(const Pop3Options& options, const ProtocolLog& log)
{
    Pop3Session session(options, log);
    session.login();
    session.quit();
}

Pop3Mailbox::Pop3Mailbox(const Pop3Options& options, ProtocolLog log)
    : options_(options), session_(std::make_unique<Pop3Session>(options_, log))
{
}

Pop3Mailbox::~Pop3Mailbox()
{
    // Without QUIT the server keeps every message: a scan cut short removes nothing.
    session_->closeNow();
}

void Pop3Mailbox::open()
{
    session_->login();
}

QList<Pop3Message> Pop3Mailbox::messages()
{
    constexpr qint64 kListingLimit = 64 * 1024 * 1024;
    session_->command("UIDL");
    QList<Pop3Message> found;
    for (const QByteArray& line : session_->lines(kListingLimit)) {
        const QList<QByteArray> words = line.simplified().split(' ');
        // A line such as "3 abc123" gives message 3 with uid "abc123"; lines of another shape, or
        // without a positive number, are passed over.
        if (words.size() == 2 && words[0].toInt() > 0)
            found.append({words[0].toInt(), QString::fromLatin1(words[1]), 0});
    }
    session_->command("LIST");
    for (const QByteArray& line : session_->lines(kListingLimit)) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() != 2)
            continue;
        // LIST is matched to UIDL by message number, not by position. A message that LIST leaves
        // out keeps size 0, and retrieve() then relies on the limit in lines().
        for (Pop3Message& message : found)
            if (message.number == words[0].toInt())
                message.size = words[1].toLongLong();
    }
    return found;
}

QByteArray Pop3Mailbox::retrieve(const Pop3Message& message, qint64 maxBytes)
{
    // Refusing by the listed size, before RETR is sent, keeps the session usable for the next
    // message. When the listed size was too low, lines() finds out midway and has to close the
    // connection.
    if (message.size > maxBytes)
        throw MailError(u"メールが大きすぎます ("_qs + QString::number(maxBytes) + u" バイトまで)"_qs);
    session_->command("RETR " + QByteArray::number(message.number));
    bool tooLong = false;
    QByteArray bytes = session_->lines(maxBytes, &tooLong).join("\r\n") + "\r\n";
    // Thrown only after the answer was read to its end, so the next command starts on a clean
    // stream.
    if (tooLong)
        throw Pop3UnreadableMessage(Pop3Session::TooLongText());
    return bytes;
}

QByteArray Pop3Mailbox::header(const Pop3Message& message)
{
    constexpr qint64 kHeaderLimit = 1024 * 1024;
    // A "-ERR" for any reason gives the empty result, not only a server without TOP.
    if (!session_->optionalCommand("TOP " + QByteArray::number(message.number) + " 0"))
        return {};
    bool tooLong = false;
    return session_->lines(kHeaderLimit, &tooLong).join("\r\n") + "\r\n";
}

void Pop3Mailbox::remove(const Pop3Message& message)
{
    session_->command("DELE " + QByteArray::number(message.number));
}

void Pop3Mailbox::quit()
{
    session_->quit();
}

}  // namespace yorukana
