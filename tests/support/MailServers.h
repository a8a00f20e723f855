#pragma once
// Real mail servers on loopback for the tests of the mail clients and of sending. Each
// fixture starts its server on a free port when made and stops it when destroyed.
//
//   SmtpTestServer  aiosmtpd through tests/tools/smtp_server.py: plain, STARTTLS or TLS
//                   from the first byte, AUTH LOGIN and PLAIN, refused or deferred
//                   recipients, a deferred message, a reply chosen for one step of one
//                   sender's transaction, PIPELINING advertised or not, EHLO
//                   refused, dropped after DATA (every time or once, then refusing new
//                   connections), never answering or no more after N messages, a cost per
//                   message. Keeps every message and every command verb.
//   SmtpSink        Postfix's smtp-sink: advertises PIPELINING (and AUTH, accepting any
//                   login), keeps every message.
//   Pop3TestServer  Dovecot POP3 with its own configuration and one user.
//   PostfixRelay    a Postfix instance with its own configuration: accepts mail for one
//                   test domain, delivers to its users' maildirs and bounces the rest
//                   with the delivery reports Postfix writes.
//
// TLS uses a CA and certificates made by openssl once per test program
// (TestCertificates()); TrustTestCa() makes the mail clients trust that CA through
// YORUKANA_EXTRA_CA_FILE, with validation left on.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace yorukana::test {

struct TestCertificateFiles {
    QString ca;
    QString serverCert;  // for localhost and 127.0.0.1
    QString serverKey;
    QString otherCert;   // for other.invalid only
    QString otherKey;
};

const TestCertificateFiles& TestCertificates();
void TrustTestCa();

// A port nobody listens on now.
int FreePort();

// A loopback port that refuses every connection for the object's lifetime: bound but
// never listening, so no server of a test running beside it can take the port meanwhile.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct SmtpServerOptions {
    enum class Tls { None, StartTls, Implicit };
    Tls tls = Tls::None;
    bool otherHostCertificate = false;  // the certificate for other.invalid
    QString user;                       // with a password: AUTH required
    QString password;
    QStringList refuse;                 // recipients answered with 550
    bool pipelining = false;
    bool refuseEhlo = false;
    bool dropAfterData = false;
    int dropAfter = 0;                  // drops the connection once, at the Nth message
    bool refuseAfterDrop = false;       // and refuses new connections from then on
    int silentAfter = 0;                // answers nothing once N messages were answered
    QStringList defer;                  // recipients answered with 451
    int deferDataAt = 0;                // the Kth message answered with 451 after its dot
    int costMs = 0;                     // milliseconds taken over each message
    // Once per rule, "SENDER,STEP,CODE[,linger]": the first transaction from SENDER answered
    // CODE at STEP (mail, rcpt: its second recipient, data, dot); a 421 closes the connection,
    // or with linger reads on and drops it unanswered after the message.
    QStringList faults;
    bool silent = false;                // accepts and never answers
    QString greeting;                   // with silent: sent once first ("LONG": an endless line)
};

struct ReceivedMail {
    QString from;
    QStringList to;
    QByteArray raw;  // the message as received (after DATA, dots unstuffed)
};

class SmtpTestServer {
public:
    explicit SmtpTestServer(const SmtpServerOptions& options = {});
    ~SmtpTestServer();
    int port() const { return port_; }
    QList<ReceivedMail> received() const;
    // How many messages it kept so far, without reading them.
    int receivedCount() const;
    // The command verbs the server received, in order ("EHLO", "MAIL", "RCPT", ...).
    QStringList commands() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

class SmtpSink {
public:
    SmtpSink();
    ~SmtpSink();
    int port() const { return port_; }
    QList<ReceivedMail> received() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

class Pop3TestServer {
public:
    // mailRoot: the folder holding the users' maildirs (a PostfixRelay's), a fresh one when empty.
    Pop3TestServer(const QString& user = QStringLiteral("alice"), const QString& password = QStringLiteral("secret"),
                   const QString& mailRoot = {});
    ~Pop3TestServer();
    int port() const { return port_; }

private:
    QTemporaryDir dir_;
    int port_ = 0;
};

class PostfixRelay {
public:
    static constexpr const char* kDomain = "example.test";

    // USERS@example.test have maildirs; any other address of the domain is accepted at
    // RCPT and bounced afterwards, as a relay bounces a mailbox that no longer exists.
    explicit PostfixRelay(const QStringList& users = {QStringLiteral("news")});
    ~PostfixRelay();
    int port() const { return port_; }
    // The maildir of USER (Dovecot's "maildir:ROOT/%u" layout, so that a Pop3TestServer
    // can serve it).
    QString mailRoot() const { return dir_.path() + u"/mail"; }
    // The messages delivered to USER so far, waiting until there are at least `atLeast`.
    QList<QByteArray> delivered(const QString& user, int atLeast) const;

private:
    QTemporaryDir dir_;
    int port_ = 0;
};

// How the reader decodes ISO-2022-JP: Python's strict iso2022_jp codec, or the CP932 pair
// rule of mail readers on Japanese systems, which also reads NEC row 13 and rows 89-92
// (髙 﨑 ①) and refuses any 8-bit byte.
enum class Iso2022jpReader { Strict, Cp932Rows };

// The message read back by Python's email package (tests/tools/read_mail.py): "from",
// "to" ([name, address] pairs), "subject", "body", "headers", "defects", "high_bytes", ...
QJsonObject ReadWithPython(const QByteArray& raw, Iso2022jpReader reader = Iso2022jpReader::Strict);
// The same for many messages with one Python run, in their order.
QList<QJsonObject> ReadAllWithPython(const QList<QByteArray>& raws, Iso2022jpReader reader = Iso2022jpReader::Strict);

}  // namespace yorukana::test
