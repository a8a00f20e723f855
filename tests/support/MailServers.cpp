/*
 * Starts real mail servers for tests on local ports and reads back what they received. The server
 * constructors return only once the server is ready, so a test can connect at once, and a server
 * that does not come up ends in a std::runtime_error. Servers that stay direct children are
 * stopped through their QProcess, while those that go into the background are found again by their
 * pid files and killed as a process group. Received mail is read from the files the servers write.
 * The last functions pass raw messages to a Python script and return its JSON answers.
 */
#include "support/MailServers.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace yorukana::test {

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

// The path starts at the source folder fixed at build time, so the tools are found whatever the
// working directory is.
QString Tool(const char* name)
{
    return QStringLiteral(YORUKANA_SOURCE_DIR "/tests/tools/") + QString::fromLatin1(name);
}

void Fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

// Tries a real connection for up to 200 ms. The abort drops it at once, without waiting for an
// orderly close, so a probe costs little even when it is repeated.
bool Listening(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    const bool ok = socket.waitForConnected(200);
    socket.abort();
    return ok;
}

// Probes again after pauses of 50 ms and throws after about 20 seconds. The clock is read only
// after a failed probe, so a server that already listens is accepted without any pause.
void WaitUntilListening(int port, const QString& what)
{
    QElapsedTimer timer;
    timer.start();
    while (!Listening(port)) {
        if (timer.elapsed() > 20000)
            Fail(what + u" does not listen on port " + QString::number(port));
        QThread::msleep(50);
    }
}

// Asks the process to end with SIGTERM and gives it 5 seconds before SIGKILL. The second wait
// collects the killed child, so that the QProcess is not destroyed while it still runs. A process
// that has already ended, or never started, is left alone.
void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// A missing or unreadable file reads as empty bytes instead of an error. Callers count on this: a
// process may vanish between the listing of /proc and the reading of its stat file, a pid file may
// not exist, and a command log may not have been written yet.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        Fail(u"cannot write "_qs + path);
}

// Whether a process of GROUP still runs. One that ended but was not reaped yet counts as
// gone: a daemon's parent is init, which reaps when it pleases (seconds, on some machines).
bool GroupRunning(pid_t group)
{
    for (const QString& entry : QDir(u"/proc"_qs).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!entry.front().isDigit())
            continue;
        // "pid (name) state ppid group ...": the name may hold spaces and parentheses.
        const QByteArray stat = ReadFile(u"/proc/" + entry + u"/stat");
        // The last parenthesis ends the name, because the fields after it hold none.
        const qsizetype close = stat.lastIndexOf(')');
        // Skipping ") " puts the state first: "12 (a b) S 1 12 9" gives "S", "1", "12", "9", so
        // index 0 is the state and index 2 the group. For a stat file that could not be read,
        // close is -1 and the test below fails.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (close > 0 && fields.size() > 2 && fields[0] != "Z" && fields[2].toInt() == group)
            return true;
    }
    return false;
}

// Ends a daemon and every process it started, at once. Nothing of a test server is kept
// after its test, and a graceful stop costs a second or two of every test that used one.
void KillDaemon(const QString& pidFile)
{
    // An empty or missing pid file gives 0, which must not reach getpgid: there 0 means the
    // calling process itself. The group then becomes -1 and nothing is signalled.
    const pid_t pid = ReadFile(pidFile).trimmed().toInt();
    const pid_t group = pid > 0 ? ::getpgid(pid) : -1;
    // Both daemons lead a session of their own; never signal the group the tests run in.
    if (group <= 0 || group != pid || group == ::getpgrp())
        return;
    ::kill(-group, SIGKILL);
    // kill returns before the processes are gone, so this waits for them, at most 500 times 10 ms
    // or about 5 seconds. Going on earlier could leave them writing into folders that are being
    // removed.
    for (int i = 0; i < 500 && GroupRunning(group); ++i)
        QThread::msleep(10);
}

}  // namespace

const TestCertificateFiles& TestCertificates()
{
    // The initializer runs on the first call only, and later calls return the same paths. If it
    // throws, the variable stays uninitialized and the next call tries again.
    static const TestCertificateFiles files = [] {
        // Static so that the folder outlives this lambda; a plain local would delete the
        // certificates before anyone could use the returned paths.
        static QTemporaryDir dir;
        // ctest makes the CA once for the whole run (fixture "test_certs"); a test program
        // run by hand makes its own.
        QString d = qEnvironmentVariable("YORUKANA_TEST_CERTS");
        // A variable that names a folder without ca.pem is treated like an unset one.
        if (d.isEmpty() || !QFileInfo::exists(d + u"/ca.pem")) {
            d = dir.path();
            QProcess p;
            p.start(kPython, {Tool("smtp_server.py"), QStringLiteral("certs"), d});
            if (!p.waitForFinished(60000) || p.exitCode() != 0)
                Fail(u"cannot make the test certificates: "_qs + QString::fromUtf8(p.readAllStandardError()));
        }
        return TestCertificateFiles{d + u"/ca.pem", d + u"/server.pem", d + u"/server-key.pem",
                                    d + u"/other.pem", d + u"/other-key.pem"};
    }();
    return files;
}

// Sets the variable in this process's environment, which programs started afterwards inherit. Call
// it before starting a program that has to accept the test servers' certificates.
void TrustTestCa()
{
    qputenv("YORUKANA_EXTRA_CA_FILE", TestCertificates().ca.toUtf8());
}

// Port 0 lets the system choose. The listener closes on return so that a server can bind the
// number; nothing holds it in the meantime, so it is meant to be used right away.
int FreePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        Fail(u"no free port"_qs);
    return server.serverPort();
}

// The socket is bound but never listens. Connections to the port are therefore refused, while the
// binding keeps the system from handing the number to another server during the test.
ClosedPort::ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so bind picks a free one, and getsockname then
    // overwrites the same structure with the number chosen.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail(u"no port to hold closed"_qs);
    port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// ---- aiosmtpd ----

SmtpTestServer::SmtpTestServer(const SmtpServerOptions& options)
{
    // The options become command-line arguments here, and those left at zero, false or empty add
    // none. The script learns the folder in which received() and commands() look for its files.
    QStringList args{Tool("smtp_server.py"), QStringLiteral("serve"), QStringLiteral("--dir"), dir_.path()};
    if (options.tls != SmtpServerOptions::Tls::None) {
        // Asked for only with TLS, so that tests without it do not wait for certificates to be
        // made. Certificate and key are switched by the same option because they have to belong
        // together.
        const auto& certs = TestCertificates();
        args << QStringLiteral("--tls")
             << (options.tls == SmtpServerOptions::Tls::StartTls ? QStringLiteral("starttls") : QStringLiteral("implicit"))
             << QStringLiteral("--cert") << (options.otherHostCertificate ? certs.otherCert : certs.serverCert)
             << QStringLiteral("--key") << (options.otherHostCertificate ? certs.otherKey : certs.serverKey);
    }
    if (!options.user.isEmpty())
        args << QStringLiteral("--auth") << options.user + u':' + options.password;
    for (const QString& r : options.refuse)
        args << QStringLiteral("--refuse") << r;
    if (options.pipelining)
        args << QStringLiteral("--pipelining");
    if (options.refuseEhlo)
        args << QStringLiteral("--no-ehlo");
    if (options.dropAfterData)
        args << QStringLiteral("--drop-after-data");
    if (options.dropAfter > 0)
        args << QStringLiteral("--drop-after") << QString::number(options.dropAfter);
    if (options.refuseAfterDrop)
        args << QStringLiteral("--refuse-after-drop");
    if (options.silentAfter > 0)
        args << QStringLiteral("--silent-after") << QString::number(options.silentAfter);
    for (const QString& d : options.defer)
        args << QStringLiteral("--defer") << d;
    if (options.deferDataAt > 0)
        args << QStringLiteral("--defer-data-at") << QString::number(options.deferDataAt);
    if (options.costMs > 0)
        args << QStringLiteral("--cost-ms") << QString::number(options.costMs);
    for (const QString& f : options.faults)
        args << QStringLiteral("--fault") << f;
    if (options.silent)
        args << QStringLiteral("--silent");
    if (!options.greeting.isEmpty())
        args << QStringLiteral("--greeting") << options.greeting;
    // The script's error output goes straight to the test's own, which leaves standard output to
    // the READY line read below.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(kPython, args);
    QElapsedTimer timer;
    timer.start();
    // Waits for a complete line, since half a line could cut the port number short. The slices of
    // 200 ms let the loop notice a script that ended early as well as the limit of 20 seconds.
    while (!process_.canReadLine()) {
        if (process_.state() == QProcess::NotRunning || timer.elapsed() > 20000)
            Fail(u"the SMTP test server did not start"_qs);
        process_.waitForReadyRead(200);
    }
    const QByteArray line = process_.readLine().trimmed();
    if (!line.startsWith("READY "))
        Fail(u"the SMTP test server said: "_qs + QString::fromUtf8(line));
    // The six characters of "READY " are skipped: "READY 40123" gives 40123.
    port_ = line.mid(6).toInt();
}

SmtpTestServer::~SmtpTestServer()
{
    Stop(process_);
}

// Pairs the files by their base name: "a.eml" loses its last four characters and leads to
// "a.json", which holds the envelope. Messages come in the order of their file names. An envelope
// that cannot be read leaves sender and recipients empty but keeps the message.
QList<ReceivedMail> SmtpTestServer::received() const
{
    QList<ReceivedMail> mails;
    QStringList names = QDir(dir_.path()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString base = dir_.path() + u'/' + name.chopped(4);
        const QJsonObject envelope = QJsonDocument::fromJson(ReadFile(base + u".json")).object();
        ReceivedMail mail;
        mail.from = envelope.value(u"mail_from").toString();
        for (const auto& to : envelope.value(u"rcpt_tos").toArray())
            mail.to.append(to.toString());
        mail.raw = ReadFile(base + u".eml");
        mails.append(mail);
    }
    return mails;
}

// Counts the file names without opening the files, which suits a test that only waits for a number
// of messages.
int SmtpTestServer::receivedCount() const
{
    return int(QDir(dir_.path()).entryList({QStringLiteral("*.eml")}, QDir::Files).size());
}

// Blank lines are dropped, and a log that does not exist gives an empty list.
QStringList SmtpTestServer::commands() const
{
    return QString::fromLatin1(ReadFile(dir_.path() + u"/commands.log")).split(u'\n', Qt::SkipEmptyParts);
}

// ---- smtp-sink ----

SmtpSink::SmtpSink()
{
    // It drops root privileges to nobody, who must be able to write the dumps.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    // The number has to be known before the start, because it is part of smtp-sink's arguments.
    port_ = FreePort();
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/sbin/smtp-sink"),
                   {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("-d"), dir_.path() + u"/%H%M%S.",
                    u"127.0.0.1:"_qs + QString::number(port_), QStringLiteral("10")});
    // This shows only that the program was launched; it opens its port later, hence the second
    // wait.
    if (!process_.waitForStarted(10000))
        Fail(u"smtp-sink did not start"_qs);
    WaitUntilListening(port_, u"smtp-sink"_qs);
}

SmtpSink::~SmtpSink()
{
    Stop(process_);
}

QList<ReceivedMail> SmtpSink::received() const
{
    QList<ReceivedMail> mails;
    // A dump is complete once smtp-sink answered the message; names sort by time.
    QStringList names = QDir(dir_.path()).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QByteArray dump = ReadFile(dir_.path() + u'/' + name);
        ReceivedMail mail;
        qsizetype pos = 0;
        // The dump starts with smtp-sink's own X- lines. The first line that begins otherwise is
        // where pos stops and where the raw message starts.
        while (pos < dump.size() && dump.mid(pos, 2) == "X-") {
            const qsizetype end = dump.indexOf('\n', pos);
            const QByteArray line = dump.mid(pos, end - pos);
            const QString value = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed().remove(u'<').remove(u'>');
            if (line.startsWith("X-Mail-Args:"))
                mail.from = value.section(u' ', 0, 0);
            else if (line.startsWith("X-Rcpt-Args:"))
                mail.to.append(value.section(u' ', 0, 0));
            pos = end + 1;
        }
        mail.raw = dump.mid(pos);
        mails.append(mail);
    }
    return mails;
}

// ---- Dovecot ----

Pop3TestServer::Pop3TestServer(const QString& user, const QString& password, const QString& mailRoot)
{
    const QString d = dir_.path();
    QDir().mkpath(d + u"/mail");
    QDir().mkpath(d + u"/run");
    port_ = FreePort();
    QFile conf(d + u"/dovecot.conf");
    conf.open(QIODevice::WriteOnly);
    // Without a mailRoot the mailboxes lie in this server's own mail folder. A given root is read
    // instead: the user anna has the Maildir ROOT/anna, the same layout that PostfixRelay delivers
    // into, so its mail can be fetched over POP3. The port written here must be the one waited for
    // below.
    conf.write(QStringLiteral(R"(protocols = pop3
listen = 127.0.0.1
base_dir = DIR/run
state_dir = DIR/run
log_path = DIR/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
default_login_user = nobody
default_internal_user = nobody
default_internal_group = nogroup
mail_location = maildir:ROOT/%u
mail_uid = nobody
mail_gid = nogroup
first_valid_uid = 0
passdb {
  driver = passwd-file
  args = DIR/passwd
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=ROOT/%u
}
service pop3-login {
  inet_listener pop3 {
    port = PORT
  }
  chroot =
}
service anvil {
  chroot =
}
)")
                   .replace(u"ROOT"_qs, mailRoot.isEmpty() ? d + u"/mail" : mailRoot)
                   .replace(u"DIR"_qs, d)
                   .replace(u"PORT"_qs, QString::number(port_))
                   .toUtf8());
    // Closed before Dovecot starts, so that the buffered text is on disk when it reads the
    // configuration.
    conf.close();
    QFile passwd(d + u"/passwd");
    passwd.open(QIODevice::WriteOnly);
    // {PLAIN} marks the password as stored in clear text. The remaining fields stay empty because
    // the static userdb supplies user, group and home.
    passwd.write((user + u":{PLAIN}" + password + u"::::::\n").toUtf8());
    passwd.close();
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                      | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // The configuration runs mail access and the internal services as nobody, who must be able to
    // enter this folder, write below mail and read passwd.
    QFile::setPermissions(d, open);
    QFile::setPermissions(d + u"/mail", open | QFileDevice::WriteOther);
    QFile::setPermissions(d + u"/passwd", QFileDevice::ReadOwner | QFileDevice::ReadOther);
    QProcess p;
    p.start(QStringLiteral("/usr/sbin/dovecot"), {QStringLiteral("-c"), d + u"/dovecot.conf"});
    // Dovecot puts itself in the background, so the command started here is expected to end, with
    // code 0. The daemon is no child of this object afterwards, and the destructor finds it
    // through run/master.pid.
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        Fail(u"dovecot did not start: "_qs + QString::fromUtf8(p.readAllStandardError()));
    WaitUntilListening(port_, u"dovecot"_qs);
}

Pop3TestServer::~Pop3TestServer()
{
    KillDaemon(dir_.path() + u"/run/master.pid");
}

PostfixRelay::PostfixRelay(const QStringList& users)
{
    const QString d = dir_.path();
    for (const char* sub : {"conf", "queue", "data", "mail"})
        QDir().mkpath(d + u'/' + QLatin1String(sub));
    port_ = FreePort();
    // Postfix drops its privileges to its own user and the virtual agent delivers as
    // nobody: both must reach their folders below the temp folder.
    // getpwnam answers in one static buffer: keep each answer before the next question.
    const auto ids = [](const char* name) {
        const passwd* entry = ::getpwnam(name);
        if (!entry)
            Fail(u"postfix: the user "_qs + QLatin1String(name) + u" is needed");
        return std::pair{entry->pw_uid, entry->pw_gid};
    };
    const auto [postfixUid, postfixGid] = ids("postfix");
    const auto [nobodyUid, nobodyGid] = ids("nobody");
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                      | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(d, open);
    QFile::setPermissions(d + u"/mail", open);
    // Giving folders to another user takes root's rights; without them the constructor ends here.
    if (::chown(QFile::encodeName(d + u"/data").constData(), postfixUid, postfixGid) != 0
        || ::chown(QFile::encodeName(d + u"/mail").constData(), nobodyUid, nobodyGid) != 0)
        Fail(u"postfix: cannot hand its folders over"_qs);

    // The slash at the end of a line asks for Maildir delivery: the user anna gets "anna/" below
    // the mail folder, and delivered() reads anna/new.
    QString vmailbox;
    for (const QString& user : users)
        vmailbox += user + u'@' + QLatin1String(kDomain) + u' ' + user + u"/\n";
    WriteFile(d + u"/conf/vmailbox", vmailbox.toUtf8());
    // An empty mydestination keeps the test domain away from local delivery, so its mail goes to
    // the virtual agent. That agent writes as nobody, the owner given to the mail folder above.
    // The replacements are case-sensitive: "static:UID" is filled in, while "virtual_uid_maps"
    // stays as it is.
    WriteFile(d + u"/conf/main.cf", QStringLiteral(R"(compatibility_level = 3.6
queue_directory = DIR/queue
data_directory = DIR/data
mail_owner = postfix
setgid_group = postdrop
myhostname = relay.DOMAIN
mydomain = DOMAIN
myorigin = DOMAIN
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_reject_unlisted_recipient = no
virtual_mailbox_domains = DOMAIN
virtual_mailbox_base = DIR/mail
virtual_mailbox_maps = texthash:DIR/conf/vmailbox
virtual_uid_maps = static:UID
virtual_gid_maps = static:GID
virtual_minimum_uid = 1
maillog_file = DIR/maillog
maillog_file_prefixes = DIR
delay_warning_time = 0
notify_classes =
)")
                                       .replace(u"DIR"_qs, d)
                                       .replace(u"DOMAIN"_qs, QLatin1String(kDomain))
                                       .replace(u"UID"_qs, QString::number(nobodyUid))
                                       .replace(u"GID"_qs, QString::number(nobodyGid))
                                       .toUtf8());
    // The system's service table, with smtpd on our port and no service chrooted (the
    // chroot would need copies of the system files inside the temp folder).
    static const QRegularExpression service(
        u"^(\\S+)(\\s+(?:unix|inet|fifo|pass|unix-dgram)\\s+\\S+\\s+\\S+\\s+)\\S+(\\s.*)$"_qs);
    QStringList table;
    for (QString line : QString::fromUtf8(ReadFile(u"/etc/postfix/master.cf"_qs)).split(u'\n')) {
        const QRegularExpressionMatch m = service.match(line);
        if (m.hasMatch()) {
            // The type decides as well as the name, because the delivery client is also called
            // smtp, with the type unix, and must keep its name.
            const QString name = m.captured(1) == u"smtp" && m.captured(2).contains(u"inet")
                                     ? u"127.0.0.1:"_qs + QString::number(port_)
                                     : m.captured(1);
            line = name + m.captured(2) + u'n' + m.captured(3);
        }
        table << line;
    }
    WriteFile(d + u"/conf/master.cf", table.join(u'\n').toUtf8());

    // The queue as Postfix's own start script would make it, with the owners and modes its
    // daemons check; the script's checks of the whole installation take seconds.
    const group* postdrop = ::getgrnam("postdrop");
    if (!postdrop)
        Fail(u"postfix: the group postdrop is needed"_qs);
    struct QueueFolder {
        const char* name;
        mode_t mode;
        bool postdropGroup;
    };
    static constexpr QueueFolder kQueue[] = {
        {"active", 0700, false}, {"bounce", 0700, false}, {"corrupt", 0700, false},  {"defer", 0700, false},
        {"deferred", 0700, false}, {"flush", 0700, false}, {"hold", 0700, false},     {"incoming", 0700, false},
        {"private", 0700, false},  {"saved", 0700, false}, {"trace", 0700, false},    {"maildrop", 0730, true},
        {"public", 0710, true},
    };
    for (const QueueFolder& folder : kQueue) {
        const QByteArray path = QFile::encodeName(d + u"/queue/" + QLatin1String(folder.name));
        // mkdir's mode is reduced by the umask, so chmod sets it again: under umask 022,
        // maildrop's 0730 would end up as 0710 and the group could not write there.
        if (::mkdir(path.constData(), folder.mode) != 0 || ::chmod(path.constData(), folder.mode) != 0
            || ::chown(path.constData(), postfixUid, folder.postdropGroup ? postdrop->gr_gid : postfixGid) != 0)
            Fail(u"postfix: cannot make its queue folder "_qs + QLatin1String(folder.name));
    }
    // The master process puts its pid file here, and the destructor needs it to stop the relay.
    QDir().mkpath(d + u"/queue/pid");
    // Asked once per test program. The h option leaves out the parameter's name, so the trimmed
    // output is the bare path.
    static const QString daemons = [] {
        QProcess p;
        p.start(u"/usr/sbin/postconf"_qs, {u"-dh"_qs, u"daemon_directory"_qs});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }();
    QProcess master;
    // With -w the command stays in the foreground until the background daemon has initialized and
    // reports the outcome in its exit code. Waiting for it to finish therefore does not wait for
    // the daemon's end.
    master.start(daemons + u"/master", {u"-c"_qs, d + u"/conf", u"-w"_qs});
    if (!master.waitForFinished(30000) || master.exitStatus() != QProcess::NormalExit || master.exitCode() != 0)
        Fail(u"postfix did not start: "_qs + QString::fromUtf8(master.readAllStandardError())
             + QString::fromUtf8(ReadFile(d + u"/maillog")));
    WaitUntilListening(port_, u"postfix"_qs);
}

PostfixRelay::~PostfixRelay()
{
    KillDaemon(dir_.path() + u"/queue/pid/master.pid");
}

// Postfix accepts a message first and delivers it later, so the folder is read again every 100 ms
// until it holds enough messages. A folder that does not exist yet counts as empty, and atLeast 0
// returns at once with whatever is there. After 30 seconds it throws, with the mail log in the
// message.
QList<QByteArray> PostfixRelay::delivered(const QString& user, int atLeast) const
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QList<QByteArray> messages;
        for (const QFileInfo& file : QDir(mailRoot() + u'/' + user + u"/new").entryInfoList(QDir::Files, QDir::Name))
            messages << ReadFile(file.filePath());
        if (messages.size() >= atLeast)
            return messages;
        if (timer.elapsed() > 30000)
            Fail(u"postfix delivered " + QString::number(messages.size()) + u" of " + QString::number(atLeast)
                 + u" messages to " + user + u": " + QString::fromUtf8(ReadFile(dir_.path() + u"/maillog")));
        QThread::msleep(100);
    }
}

// Hands all messages to a single Python process, which saves a start per message, and returns one
// object per element of its answer, in that order.
QList<QJsonObject> ReadAllWithPython(const QList<QByteArray>& raws, Iso2022jpReader reader)
{
    if (raws.isEmpty())
        return {};
    QTemporaryDir dir;
    QStringList arguments{Tool("read_mail.py")};
    if (reader == Iso2022jpReader::Cp932Rows)
        arguments << u"--cp932-rows"_qs;
    for (qsizetype i = 0; i < raws.size(); ++i) {
        const QString path = dir.path() + u"/mail" + QString::number(i) + u".eml";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(raws[i]);
        f.close();
        arguments << path;
    }
    QProcess p;
    p.start(kPython, arguments);
    p.waitForFinished(60000);
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    // The expected shape depends on the number of messages: one message is answered with a bare
    // object, two or more with an array.
    if (p.exitCode() != 0 || (raws.size() == 1 ? !doc.isObject() : !doc.isArray()))
        Fail(u"read_mail.py failed: "_qs + QString::fromUtf8(p.readAllStandardError()));
    if (raws.size() == 1)
        return {doc.object()};
    QList<QJsonObject> mails;
    for (const QJsonValue& v : doc.array())
        mails << v.toObject();
    return mails;
}

QJsonObject ReadWithPython(const QByteArray& raw, Iso2022jpReader reader)
{
    // first() needs a list that is not empty. One message yields exactly one object or an
    // exception, so the list has its element here.
    return ReadAllWithPython({raw}, reader).first();
}

}  // namespace yorukana::test
