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
//
// When the program signs the domain's mail (mail/DkimSigner.h), the check also asks for
// the signing keys' DKIM records: a record that is there and holds the same key makes the
// signature verifiable, and since the signature's domain is the From domain, DMARC passes
// through it whatever server sends; a record missing or holding another key is warned of.

#include "mail/DkimSigner.h"

#include <QHostAddress>
#include <QList>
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

// A DKIM record the domain should publish: what one selector signs with.
struct DkimPublication {
    QString selector;
    DkimAlgorithm algorithm = DkimAlgorithm::Rsa;
    QString publicKey;  // the record's p= value
    bool operator==(const DkimPublication&) const = default;
};

enum class DkimDnsAnswer {
    Matches,    // the record holds this key
    Different,  // a record is there with another key (or revoked, or not a DKIM record)
    Missing,    // no record at that name
    NoAnswer,   // the DNS server did not answer
};

struct DkimDnsResult {
    DkimPublication publication;
    DkimDnsAnswer answer = DkimDnsAnswer::NoAnswer;
};

// How the record stands, in a few words ("一致", "DNS のレコードが違う鍵", ...).
QString DkimDnsAnswerText(DkimDnsAnswer answer);

// Looks up each publication's record at selector._domainkey.domain, all at once.
QList<DkimDnsResult> CheckDkimRecords(const QString& domain, const QList<DkimPublication>& publications,
                                      const DnsCheckOptions& options = DnsCheckOptions::fromEnvironment());

struct SenderDomainReport {
    QString domain;           // of the From address, lower case; empty when it has none
    QString smtpHost;         // lower case
    bool checked = false;     // the DNS answered
    bool hasSpf = false;
    QString dmarcPolicy;      // "none", "quarantine", "reject"; empty when none published
    bool ownServer = false;   // the SMTP server is one of the domain's
    QStringList warnings;     // each one paragraph in plain Japanese: what happens, what to do
    // The program's DKIM records for the domain, when it signs its mail; empty otherwise.
    QList<DkimDnsResult> dkim;
    // One of them holds its key: receivers can verify the signature, and DMARC passes
    // through it.
    bool dkimPasses() const;

    // What to show after a test send: a summary line, then each warning; or the note
    // that the check could not be made.
    QStringList lines() const;
};

SenderDomainReport CheckSenderDomain(const QString& fromAddress, const QString& smtpHost,
                                     const DnsCheckOptions& options = DnsCheckOptions::fromEnvironment());
// The same, with the DKIM records the program's signatures of that domain rely on.
SenderDomainReport CheckSenderDomain(const QString& fromAddress, const QString& smtpHost,
                                     const QList<DkimPublication>& dkim,
                                     const DnsCheckOptions& options = DnsCheckOptions::fromEnvironment());

// The registered part of a host name: the last two labels, or three under a known
// two-level public suffix (co.jp, ne.jp, co.uk, ...). An approximation: enough to tell
// one provider from another, with no list of every suffix.
QString OrganizationalDomain(const QString& host);

}  // namespace yorukana
