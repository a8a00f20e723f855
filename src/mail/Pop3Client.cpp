#include "mail/Pop3Client.h"

#include "mail/Credentials.h"
#include "mail/MailConnection.h"
#include "mail/MailError.h"
#include "mail/SmtpReply.h"

namespace yorukana {

namespace {

class Pop3Session {
public:
    Pop3Session(const Pop3Options& options, const ProtocolLog& log) : options_(options), connection_(log) {}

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

    void command(const QByteArray& line, bool secret = false)
    {
        connection_.write(line + "\r\n", secret);
        status();
    }

    void run()
    {
        if (const std::optional<LoginProblem> problem = Pop3LoginProblem(options_.user, options_.password))
            throw MailError(problem->message);
        connection_.open(options_.host, options_.port, options_.port == kPop3TlsPort, options_.connectTimeoutMs);
        status();
        command("USER " + options_.user.toUtf8(), true);
        command("PASS " + options_.password.toUtf8(), true);
        command("QUIT");
        connection_.close();
    }

private:
    const Pop3Options& options_;
    MailConnection connection_;
};

}  // namespace

void Pop3Login(const Pop3Options& options, const ProtocolLog& log)
{
    Pop3Session(options, log).run();
}

}  // namespace yorukana
