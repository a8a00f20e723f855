#pragma once
// A real DNS server on loopback for the sender domain check: dnsmasq (Debian's
// dnsmasq-base, /usr/sbin/dnsmasq) in the foreground, answering only from the records it
// is given and for names under .test, never asking another server.
//
// QDnsLookup asks port 53 and nothing else, so each server takes an address of its own in
// 127.0.0.0/8, chosen from the process id so that test programs running side by side do
// not meet (binding port 53 needs root, as the CI runs). SilentNameserver() is an address
// in the same range where nothing listens: a DNS server that never answers.
//
// UseNameserver() points the program's check at an address through YORUKANA_NAMESERVER
// (for this process and the programs it starts); UsePrivateHome() points it at the silent
// one, so no test asks the machine's own resolver.

#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QString>

namespace yorukana::test {

struct DnsRecords {
    struct Text {
        QString name;
        QString text;  // the record's strings of up to 255 characters each, separated by commas
    };
    struct MailExchange {
        QString name;
        QString host;
        int preference = 10;
    };
    struct Host {
        QString name;
        QString address;  // IPv4
    };
    QList<Text> texts;
    QList<MailExchange> exchanges;
    QList<Host> hosts;
};

class DnsTestServer {
public:
    explicit DnsTestServer(const DnsRecords& records);
    ~DnsTestServer();
    DnsTestServer(const DnsTestServer&) = delete;
    DnsTestServer& operator=(const DnsTestServer&) = delete;
    QHostAddress address() const { return address_; }

private:
    QProcess process_;
    QHostAddress address_;
};

QHostAddress SilentNameserver();
void UseNameserver(const QHostAddress& address);

// The check asks `server` while the object lives, the silent address again after.
class NameserverInUse {
public:
    explicit NameserverInUse(const DnsTestServer& server) { UseNameserver(server.address()); }
    ~NameserverInUse() { UseNameserver(SilentNameserver()); }
    NameserverInUse(const NameserverInUse&) = delete;
    NameserverInUse& operator=(const NameserverInUse&) = delete;
};

// A free mail domain that refuses mail from other servers (SPF with an include, DMARC
// p=reject, an MX) and a domain whose mail may come from anywhere (SPF, p=none): the
// two ends of the window's and the command line's tests.
DnsRecords FreeMailAndRelaxedDomains();

}  // namespace yorukana::test
