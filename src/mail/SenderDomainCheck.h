#pragma once
// Will mail from this address, sent through this SMTP server, arrive? Receiving servers
// read two DNS records of the From domain: its SPF record (which servers may send for
// it) and its DMARC policy (what to do with mail that no such server sent). A domain
// without SPF looks forged to many filters; a domain that publishes p=quarantine or
// p=reject has mail sent through somebody else's server filed as spam or refused. The
// common case is a free mail address (gmail.com, yahoo.co.jp) sent through the ISP's
// server.
//
// The check only advises: it never stops a send, and a DNS server that does not answer
// makes it a short note, not an error.
//
// Whether the SMTP server is one of the domain's is judged by names, which is what can
// be known without sending: the server counts as the domain's when its organizational
// domain (the registered name: example.co.jp for smtp.mail.example.co.jp) is that of the
// From domain, of one of the domain's MX hosts, or of a name the SPF record lists
// (a:, mx:, include:, redirect=), or when one of its IPv4 addresses is in an ip4: range
// of the SPF record. Includes are not followed further.

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace yorukana {

struct DnsCheckOptions {
    // The DNS server to ask; null asks the system's resolver.
    QHostAddress nameserver;
    // For all lookups together; what has not answered by then counts as no answer.
    int timeoutMs = 6000;

    // The system's resolver, unless YORUKANA_NAMESERVER names a server: the tests point
    // the check at a DNS server of their own with it.
    static DnsCheckOptions fromEnvironment();
};

struct SenderDomainReport {
    QString domain;           // of the From address, lower case; empty when it has none
    QString smtpHost;         // lower case
    bool checked = false;     // the DNS answered
    bool hasSpf = false;
    QString dmarcPolicy;      // "none", "quarantine", "reject"; empty when none published
    bool ownServer = false;   // the SMTP server is one of the domain's
    QStringList warnings;     // each one paragraph in plain Japanese: what happens, what to do

    // What to show after a test send: a summary line, then each warning; or the note
    // that the check could not be made.
    QStringList lines() const;
};

SenderDomainReport CheckSenderDomain(const QString& fromAddress, const QString& smtpHost,
                                     const DnsCheckOptions& options = DnsCheckOptions::fromEnvironment());

// The registered part of a host name: the last two labels, or three under a known
// two-level public suffix (co.jp, ne.jp, co.uk, ...). An approximation: enough to tell
// one provider from another, with no list of every suffix.
QString OrganizationalDomain(const QString& host);

}  // namespace yorukana
