/*
 * Starts a dnsmasq that answers from a test's records on a loopback address derived from the
 * process id, and points the program at it through an environment variable. The constructor turns
 * the records into arguments, then tries up to eight neighbouring addresses until dnsmasq reports
 * that it started, and throws if none works. SilentNameserver derives its address from the same
 * number but another base, so it cannot meet a server's.
 */
#include "support/DnsServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <stdexcept>
#include <unistd.h>

namespace yorukana::test {

namespace {

// 127.B.x.y with B from `base` up by the top bits of the process id (22 bits at most).
QHostAddress AddressFor(quint32 n, quint32 base)
{
    return QHostAddress((127u << 24) | ((base + ((n >> 16) & 63u)) << 16) | (n & 0xffffu));
}

// Servers take 127.53-116.x.y (then the next addresses when one is taken); nothing
// listens in 127.117-180.x.y.
constexpr quint32 kServerBase = 53;
constexpr quint32 kSilentBase = 117;

quint32 OwnNumber()
{
    return quint32(::getpid()) & 0x3fffffu;
}

}  // namespace

DnsTestServer::DnsTestServer(const DnsRecords& records)
{
    // Static, so all servers of one program share the folder; the address in each pid file's name
    // keeps them apart.
    static QTemporaryDir dir;  // the pid file dnsmasq insists on writing
    QStringList args{u"--keep-in-foreground"_qs, u"--no-resolv"_qs,  u"--no-hosts"_qs,
                     u"--conf-file=/dev/null"_qs, u"--port=53"_qs,    u"--bind-interfaces"_qs,
                     u"--log-facility=-"_qs,      u"--local=/test/"_qs};
    for (const DnsRecords::Text& t : records.texts)
        args << u"--txt-record="_qs + t.name + u',' + t.text;
    for (const DnsRecords::MailExchange& m : records.exchanges)
        args << u"--mx-host="_qs + m.name + u',' + m.host + u',' + QString::number(m.preference);
    for (const DnsRecords::Host& h : records.hosts)
        args << u"--host-record="_qs + h.name + u',' + h.address;

    QString said;
    for (quint32 attempt = 0; attempt < 8; ++attempt) {
        const QHostAddress address(AddressFor(OwnNumber(), kServerBase).toIPv4Address() + attempt);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(u"/usr/sbin/dnsmasq"_qs,
                       args + QStringList{u"--listen-address="_qs + address.toString(),
                                          u"--pid-file="_qs + dir.path() + u"/dnsmasq-"_qs + address.toString() + u".pid"_qs});
        QElapsedTimer timer;
        timer.start();
        // Output of the attempt before must go, or its "in use" would be read as this one's.
        said.clear();
        // "started" is logged once the listening socket is bound.
        while (!said.contains(u"started"_qs) && process_.state() != QProcess::NotRunning && timer.elapsed() < 20000) {
            process_.waitForReadyRead(200);
            said += QString::fromUtf8(process_.readAll());
        }
        if (process_.state() == QProcess::Running && said.contains(u"started"_qs)) {
            address_ = address;
            return;
        }
        process_.kill();
        process_.waitForFinished(5000);
        // Only a taken address is worth another try; a bad record or a missing program would fail
        // the same way at the next one.
        if (!said.contains(u"in use"_qs))
            break;
    }
    throw std::runtime_error("dnsmasq did not start: " + said.toStdString());
}

DnsTestServer::~DnsTestServer()
{
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QHostAddress SilentNameserver()
{
    return AddressFor(OwnNumber(), kSilentBase);
}

DnsRecords FreeMailAndRelaxedDomains()
{
    DnsRecords records;
    records.texts = {
        {u"freemail.test"_qs, u"v=spf1 include:_spf.freemail.test ~all"_qs},
        {u"_dmarc.freemail.test"_qs, u"v=DMARC1; p=reject"_qs},
        {u"relaxed.test"_qs, u"v=spf1 a mx ~all"_qs},
        {u"_dmarc.relaxed.test"_qs, u"v=DMARC1; p=none"_qs},
    };
    records.exchanges = {{u"freemail.test"_qs, u"mx1.freemail.test"_qs}};
    return records;
}

void UseNameserver(const QHostAddress& address)
{
    qputenv("YORUKANA_NAMESERVER", address.toString().toUtf8());
}

}  // namespace yorukana::test
