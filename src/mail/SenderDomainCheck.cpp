/*
 * Judges whether mail from a sender's domain through a given SMTP server is likely to arrive, by
 * putting DNS questions and reading the answers. A check first queues its lookups in a Lookups
 * object, then runs them together under one deadline, and reads outcomes by index after that. The
 * SPF, DMARC, MX and address answers decide whether the server belongs to the domain, and the DKIM
 * answers are compared with the keys the program signs with. The result is a report whose warnings
 * are ready to show. When the needed answers are missing, the report stays unchecked and nothing
 * is thrown here.
 */
#include "mail/SenderDomainCheck.h"

#include <QDnsLookup>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <vector>

namespace yorukana {

namespace {

// Two-level public suffixes that the publishers' addresses meet; a name under any other
// suffix has its last two labels as its registered domain.
const char* const kTwoLevelSuffixes[] = {
    "co.jp", "ne.jp", "or.jp", "ac.jp", "ad.jp", "ed.jp", "go.jp", "gr.jp", "lg.jp",
    "co.uk", "org.uk", "ac.uk", "com.au", "net.au", "org.au", "co.kr", "com.cn", "com.tw", "co.nz",
};

// Names are compared with plain equality further down, so case, outer spaces and the root dot have
// to go first: "Mail.Example.JP." becomes "mail.example.jp". The MX record "." comes out empty,
// which callers must skip.
QString HostName(QString host)
{
    host = host.trimmed().toLower();
    while (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

// How one lookup ended. Qt reports an existing name without records of the asked type
// and a server that never answered alike (an invalid reply), so that case is told apart
// afterwards by whether any other lookup of the check got an answer.
enum class Outcome { Records, NoSuchName, NoRecordsOrNoReply, Unusable, NoReply };

// A lookup still unfinished at the deadline is NoReply without a look at its error, which may not
// be set yet. Server failure and refusal are kept apart as Unusable: they prove the server is
// alive but tell nothing about the record.
Outcome OutcomeOf(const QDnsLookup& lookup, bool finished)
{
    if (!finished)
        return Outcome::NoReply;
    switch (lookup.error()) {
    case QDnsLookup::NoError:
        return Outcome::Records;
    case QDnsLookup::NotFoundError:
        return Outcome::NoSuchName;
    case QDnsLookup::InvalidReplyError:
        return Outcome::NoRecordsOrNoReply;
    case QDnsLookup::ServerFailureError:
    case QDnsLookup::ServerRefusedError:
        return Outcome::Unusable;
    default:
        return Outcome::NoReply;
    }
}

// NoRecordsOrNoReply is left out on purpose: it is the ambiguous case that the other lookups have
// to settle, so it cannot count as proof of an answer itself.
bool Answered(Outcome o)
{
    return o == Outcome::Records || o == Outcome::NoSuchName || o == Outcome::Unusable;
}

// Lookups run together and are waited for up to one deadline on the calling thread,
// which needs an event dispatcher (every QThread and the main thread have one).
class Lookups {
public:
    // Returns the index by which the outcome is read later. Must be called before run(), which
    // starts what is queued at that moment.
    int add(QDnsLookup::Type type, const QString& name, const QHostAddress& nameserver)
    {
        auto entry = std::make_unique<Entry>();
        entry->lookup = std::make_unique<QDnsLookup>(type, name);
        if (!nameserver.isNull())
            entry->lookup->setNameserver(nameserver);
        entries_.push_back(std::move(entry));
        return int(entries_.size()) - 1;
    }

    // Blocks the caller in a local event loop until the last lookup finishes or the time is up,
    // whichever comes first. Other events of this thread are still handled meanwhile.
    void run(int timeoutMs)
    {
        QEventLoop loop;
        int pending = int(entries_.size());
        for (auto& entry : entries_) {
            Entry* e = entry.get();
            QObject::connect(e->lookup.get(), &QDnsLookup::finished, &loop, [e, &pending, &loop] {
                e->finished = true;
                if (--pending == 0)
                    loop.quit();
            });
        }
        // Started before the lookups, so the time limit covers them all together and not one after
        // another.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        for (auto& entry : entries_)
            entry->lookup->lookup();
        // With nothing pending, no finished signal would come to end the loop and the wait would
        // last the whole timeout.
        if (pending > 0)
            loop.exec();
        for (auto& entry : entries_) {
            // Disconnecting comes before abort() because aborting also emits finished, which would
            // mark a lookup that got no answer as finished. The handler also refers to locals of
            // this function.
            QObject::disconnect(entry->lookup.get(), nullptr, &loop, nullptr);
            if (!entry->finished)
                entry->lookup->abort();
        }
    }

    // The index must come from add(). Callers that use -1 for a lookup not made have to test for
    // it first.
    Outcome outcome(int i) const { return OutcomeOf(*entries_[size_t(i)]->lookup, entries_[size_t(i)]->finished); }
    const QDnsLookup& lookup(int i) const { return *entries_[size_t(i)]->lookup; }

    bool anyAnswered() const
    {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (Answered(outcome(int(i))))
                return true;
        return false;
    }

private:
    // Held by pointer so that its address stays the same when the vector grows; the finished
    // handler in run() keeps that address.
    struct Entry {
        std::unique_ptr<QDnsLookup> lookup;
        bool finished = false;
    };
    std::vector<std::unique_ptr<Entry>> entries_;
};

// A TXT record is one or more strings, joined without a separator.
QStringList TextRecords(const QDnsLookup& lookup)
{
    QStringList texts;
    for (const QDnsTextRecord& record : lookup.textRecords()) {
        QByteArray joined;
        for (const QByteArray& part : record.values())
            joined += part;
        texts.append(QString::fromLatin1(joined).trimmed());
    }
    return texts;
}

// The version must be the whole text or be followed by a space or semicolon, so "v=spf1 -all" is
// taken and "v=spf10 -all" is not. Equality is tested first, which leaves at least one more
// character for at() to read.
QStringList RecordsStartingWith(const QStringList& texts, const QString& version)
{
    QStringList found;
    for (const QString& text : texts)
        if (text.compare(version, Qt::CaseInsensitive) == 0
            || (text.startsWith(version, Qt::CaseInsensitive) && (text.at(version.size()) == u' ' || text.at(version.size()) == u';')))
            found.append(text);
    return found;
}

// Compares the whole tag name, so asking for "p" does not hit "sp": in "v=DMARC1; sp=none;
// p=Reject" it skips two parts and returns "reject". A missing tag gives an empty string, on which
// the fallback from sp= to p= relies.
QString DmarcTag(const QString& record, const QString& tag)
{
    for (const QString& part : record.split(u';')) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq > 0 && part.left(eq).trimmed().compare(tag, Qt::CaseInsensitive) == 0)
            return part.mid(eq + 1).trimmed().toLower();
    }
    return {};
}

struct SpfNames {
    QStringList hosts;  // names whose servers may send: a:, mx:, include:, redirect=
    QList<QPair<QHostAddress, int>> ranges;  // ip4:
};

// Collects names and IPv4 ranges without resolving them. Bare "a" and "mx" terms add nothing here,
// since the caller already counts the domain itself and its MX hosts among the domain's names.
SpfNames ReadSpf(const QString& record)
{
    SpfNames names;
    const QStringList terms = record.split(u' ', Qt::SkipEmptyParts);
    // The first term is the version. The qualifier is then cut off, so that "+a:mail.example.jp"
    // matches the prefix "a:" and yields "mail.example.jp".
    for (QString term : terms.mid(1)) {
        if (!term.isEmpty() && QStringView(u"+-~?").contains(term.front()))
            term.remove(0, 1);
        const QString lower = term.toLower();
        for (const QString& prefix : {u"a:"_qs, u"mx:"_qs, u"include:"_qs, u"redirect="_qs}) {
            if (lower.startsWith(prefix)) {
                const QString host = lower.mid(prefix.size()).section(u'/', 0, 0);  // a:host/24
                if (!host.contains(u'%'))  // a macro names no fixed host
                    names.hosts.append(HostName(host));
            }
        }
        if (lower.startsWith(u"ip4:"_qs)) {
            QString range = lower.mid(4);
            if (!range.contains(u'/'))
                range += u"/32"_qs;
            const auto subnet = QHostAddress::parseSubnet(range);
            if (!subnet.first.isNull())
                names.ranges.append(subnet);
        }
    }
    return names;
}

// Anything but "reject" reads as quarantine, so callers must pass one of these two policies.
QString PolicyText(const QString& policy)
{
    return policy == u"reject"_qs ? u"受け取らない"_qs : u"迷惑メールとして隔離する"_qs;
}

QString NoSpfWarning(const QString& domain)
{
    return u"差出人アドレスのドメイン "_qs + domain
           + u" には SPF レコードがありません。受け取る側のメールサーバは、このドメインのメールが正しいサーバから"
             u"送られたものか確かめられないため、迷惑メールとして扱ったり受け取りを拒否したりすることがあります。"
             u"ドメインの管理者に SPF レコード (v=spf1 で始まる TXT レコード) を設定してもらうか、"
             u"SPF レコードのあるドメインのアドレスを差出人にしてください。"_qs;
}

QString DmarcWarning(const QString& domain, const QString& policy, const QString& smtpHost)
{
    const QString outcome = policy == u"reject"_qs ? u"読者のメールサーバに受け取りを拒否され、届かないことがあります。"_qs
                                                    : u"読者のメールサーバで迷惑メールフォルダに入れられることがあります。"_qs;
    return u"差出人アドレスのドメイン "_qs + domain + u" は、そのドメインのサーバ以外から送られたメールは"_qs
           + PolicyText(policy) + u"よう受け取る側に求めています (DMARC p="_qs + policy + u")。SMTPサーバ "_qs + smtpHost
           + u" はこのドメインのサーバではないようなので、このまま送ると"_qs + outcome
           + u"よくあるのは、Gmail や Yahoo! メールなどのアドレスをプロバイダの SMTPサーバから送る場合です。"
             u"そのアドレスのメールサービス自身の SMTPサーバから送るか、いま使っている SMTPサーバのプロバイダ"
             u" (またはレンタルサーバ) のドメインのアドレスを差出人にしてください。"
             u"このドメインの DNS を管理しているなら、DKIM の鍵を作って DNS に登録し、署名して送れば、"
             u"この SMTPサーバからでも DMARC を通せます。"_qs;
}

// Meant for a Missing or Different answer: any answer other than Missing is worded as a different
// key.
QString DkimWarning(const QString& domain, const DkimDnsResult& result)
{
    const QString name = DkimRecordName(result.publication.selector, domain);
    const QString what = result.answer == DkimDnsAnswer::Missing
                             ? u" が DNS にありません"_qs
                             : u" に、署名に使う鍵とは違う内容が登録されています"_qs;
    return u"差出人ドメイン "_qs + domain + u" の DKIM レコード " + name + what
           + u"。受け取る側はこのセレクタの署名を確かめられず、署名のないメールとして扱います"
             u" (DMARC も DKIM では通りません)。DKIM の鍵の設定に表示される TXT レコードを、"
           + name + u" の名前で DNS に登録してください。"_qs;
}

// Which lookup answers which publication.
struct DkimLookup {
    DkimPublication publication;
    int index = -1;
};

// One matching record among several is enough, and both the algorithm and the key must agree. An
// ambiguous reply counts as Missing when some other lookup proved that the server answers,
// otherwise as NoAnswer. Call it after run().
DkimDnsAnswer DkimAnswerOf(const Lookups& dns, const DkimLookup& lookup)
{
    switch (dns.outcome(lookup.index)) {
    case Outcome::Records:
        for (const QString& text : TextRecords(dns.lookup(lookup.index))) {
            const DkimRecordValue value = ParseDkimRecord(text);
            if (value.valid && value.algorithm == lookup.publication.algorithm
                && value.publicKey == lookup.publication.publicKey)
                return DkimDnsAnswer::Matches;
        }
        return DkimDnsAnswer::Different;
    case Outcome::NoSuchName:
        return DkimDnsAnswer::Missing;
    case Outcome::NoRecordsOrNoReply:
        return dns.anyAnswered() ? DkimDnsAnswer::Missing : DkimDnsAnswer::NoAnswer;
    case Outcome::Unusable:
    case Outcome::NoReply:
        break;
    }
    return DkimDnsAnswer::NoAnswer;
}

// Queues one lookup for each publication and remembers its index, so that the results keep the
// order of the publications.
QList<DkimLookup> AddDkimLookups(Lookups& dns, const QString& domain, const QList<DkimPublication>& publications,
                                 const QHostAddress& nameserver)
{
    QList<DkimLookup> lookups;
    for (const DkimPublication& p : publications)
        lookups.append({p, dns.add(QDnsLookup::TXT, DkimRecordName(p.selector, domain), nameserver)});
    return lookups;
}

QList<DkimDnsResult> DkimResults(const Lookups& dns, const QList<DkimLookup>& lookups)
{
    QList<DkimDnsResult> results;
    for (const DkimLookup& lookup : lookups)
        results.append({lookup.publication, DkimAnswerOf(dns, lookup)});
    return results;
}

}  // namespace

QString DkimDnsAnswerText(DkimDnsAnswer answer)
{
    switch (answer) {
    case DkimDnsAnswer::Matches:
        return u"一致"_qs;
    case DkimDnsAnswer::Different:
        return u"DNS のレコードが違う鍵"_qs;
    case DkimDnsAnswer::Missing:
        return u"DNS にレコードなし"_qs;
    case DkimDnsAnswer::NoAnswer:
        break;
    }
    return u"DNS の応答なし"_qs;
}

// With no publications it returns before any waiting. If every lookup ends in the ambiguous reply,
// nothing shows that the server is alive and all of them are reported as NoAnswer.
QList<DkimDnsResult> CheckDkimRecords(const QString& domain, const QList<DkimPublication>& publications,
                                      const DnsCheckOptions& options)
{
    Lookups dns;
    const QList<DkimLookup> lookups = AddDkimLookups(dns, HostName(domain), publications, options.nameserver);
    if (lookups.isEmpty())
        return {};
    dns.run(options.timeoutMs);
    return DkimResults(dns, lookups);
}

bool SenderDomainReport::dkimPasses() const
{
    for (const DkimDnsResult& r : dkim)
        if (r.answer == DkimDnsAnswer::Matches)
            return true;
    return false;
}

// Text that is not an IP address leaves the nameserver null, which means the system's resolver.
DnsCheckOptions DnsCheckOptions::fromEnvironment()
{
    DnsCheckOptions options;
    const QString server = qEnvironmentVariable("YORUKANA_NAMESERVER");
    if (!server.isEmpty())
        options.nameserver = QHostAddress(server);
    return options;
}

QString OrganizationalDomain(const QString& host)
{
    const QString name = HostName(host);
    const QStringList labels = name.split(u'.', Qt::SkipEmptyParts);
    if (labels.size() <= 2 || !QHostAddress(name).isNull())
        return name;
    const QString lastTwo = labels.mid(labels.size() - 2).join(u'.');
    for (const char* suffix : kTwoLevelSuffixes)
        if (lastTwo == QLatin1String(suffix))
            return labels.mid(labels.size() - 3).join(u'.');
    return lastTwo;
}

// An address without a domain and a check without answers each give a single note; otherwise the
// summary comes first and the warnings follow in the order they were added.
QStringList SenderDomainReport::lines() const
{
    if (domain.isEmpty())
        return {u"差出人アドレスにドメインがないため、SPF と DMARC は確認しませんでした。"_qs};
    if (!checked)
        return {u"差出人ドメイン "_qs + domain
                + u" の SPF と DMARC は確認できませんでした (DNS の応答がありません)。送信には影響しません。"_qs};
    QString summary = u"差出人ドメイン "_qs + domain + u" の確認: SPF "_qs + (hasSpf ? u"あり"_qs : u"なし"_qs)
                      + u"、DMARC "_qs + (dmarcPolicy.isEmpty() ? u"なし"_qs : u"p="_qs + dmarcPolicy) + u"、SMTPサーバ "_qs
                      + smtpHost + (ownServer ? u" はこのドメインのもの"_qs : u" はこのドメインのものではない"_qs) + u"。"_qs;
    if (!dkim.isEmpty()) {
        QStringList states;
        for (const DkimDnsResult& r : dkim)
            states << r.publication.selector + u" " + DkimDnsAnswerText(r.answer);
        summary += u"DKIM 署名 ("_qs + states.join(u"、"_qs) + u")"
                   + (dkimPasses() ? u"、DMARC は DKIM で通ります。"_qs : u"。"_qs);
    }
    if (warnings.isEmpty())
        summary += u"届かない原因になる設定は見つかりませんでした。"_qs;
    QStringList out{summary};
    for (const QString& warning : warnings)
        out.append(u"注意: "_qs + warning);
    return out;
}

SenderDomainReport CheckSenderDomain(const QString& fromAddress, const QString& smtpHost,
                                     const DnsCheckOptions& options)
{
    return CheckSenderDomain(fromAddress, smtpHost, {}, options);
}

SenderDomainReport CheckSenderDomain(const QString& fromAddress, const QString& smtpHost,
                                     const QList<DkimPublication>& dkimRecords, const DnsCheckOptions& options)
{
    SenderDomainReport report;
    // The last @ separates the domain, as a quoted local part may contain one too. Both early
    // returns leave the domain empty, which lines() turns into its own note.
    const qsizetype at = fromAddress.lastIndexOf(u'@');
    if (at < 0)
        return report;
    report.domain = HostName(fromAddress.mid(at + 1));
    if (report.domain.isEmpty())
        return report;
    const QString host = HostName(smtpHost);
    report.smtpHost = host;
    const QString organization = OrganizationalDomain(report.domain);
    const bool hostIsAddress = !QHostAddress(host).isNull();

    Lookups dns;
    const int spf = dns.add(QDnsLookup::TXT, report.domain, options.nameserver);
    const int dmarc = dns.add(QDnsLookup::TXT, u"_dmarc."_qs + report.domain, options.nameserver);
    // For "news.example.jp" the parent's record at "_dmarc.example.jp" is asked as well, in the
    // same run, so that a fallback needs no second wait. When both names are equal, -1 marks the
    // lookup as not made.
    const int orgDmarc = organization != report.domain
                             ? dns.add(QDnsLookup::TXT, u"_dmarc."_qs + organization, options.nameserver)
                             : -1;
    const int mx = dns.add(QDnsLookup::MX, report.domain, options.nameserver);
    // A literal address needs no lookup. IPv4 addresses suffice, because the SPF ranges they are
    // compared with are IPv4.
    const int hostAddresses = hostIsAddress || host.isEmpty() ? -1 : dns.add(QDnsLookup::A, host, options.nameserver);
    const QList<DkimLookup> dkimLookups = AddDkimLookups(dns, report.domain, dkimRecords, options.nameserver);
    dns.run(options.timeoutMs);

    // Without one answer, a missing record cannot be told from a silent server.
    if (!dns.anyAnswered())
        return report;
    // Stricter than anyAnswered(): a server failure is an answer, yet it leaves open whether the
    // record exists. Only the SPF and DMARC lookups must pass this; a failed MX or address lookup
    // just gives less evidence of ownership.
    const auto known = [&dns](int i) {
        const Outcome o = dns.outcome(i);
        return o == Outcome::Records || o == Outcome::NoSuchName || o == Outcome::NoRecordsOrNoReply;
    };
    if (!known(spf) || !known(dmarc) || (orgDmarc >= 0 && !known(orgDmarc)))
        return report;
    report.checked = true;
    report.dkim = DkimResults(dns, dkimLookups);

    const QStringList spfRecords =
        RecordsStartingWith(dns.outcome(spf) == Outcome::Records ? TextRecords(dns.lookup(spf)) : QStringList(), u"v=spf1"_qs);
    report.hasSpf = !spfRecords.isEmpty();

    // The domain's own record, else the organizational domain's, whose sp= (when given)
    // speaks for its subdomains. Two records at one name count as none.
    const auto dmarcRecord = [&dns](int i) {
        const QStringList records =
            RecordsStartingWith(dns.outcome(i) == Outcome::Records ? TextRecords(dns.lookup(i)) : QStringList(), u"v=DMARC1"_qs);
        return records.size() == 1 ? records.first() : QString();
    };
    // For "news.example.jp" without a record of its own, a parent record "v=DMARC1; p=reject;
    // sp=none" gives "none"; without the sp= it would give "reject".
    if (const QString own = dmarcRecord(dmarc); !own.isEmpty()) {
        report.dmarcPolicy = DmarcTag(own, u"p"_qs);
    } else if (orgDmarc >= 0) {
        if (const QString parent = dmarcRecord(orgDmarc); !parent.isEmpty()) {
            const QString sub = DmarcTag(parent, u"sp"_qs);
            report.dmarcPolicy = sub.isEmpty() ? DmarcTag(parent, u"p"_qs) : sub;
        }
    }

    // Whose server is it?
    QStringList ownNames{report.domain};
    if (dns.outcome(mx) == Outcome::Records)
        for (const QDnsMailExchangeRecord& record : dns.lookup(mx).mailExchangeRecords())
            ownNames.append(HostName(record.exchange()));
    SpfNames spfNames;
    for (const QString& record : spfRecords) {
        const SpfNames names = ReadSpf(record);
        spfNames.hosts += names.hosts;
        spfNames.ranges += names.ranges;
    }
    ownNames += spfNames.hosts;
    QList<QHostAddress> addresses;
    if (hostIsAddress)
        addresses.append(QHostAddress(host));
    else if (hostAddresses >= 0 && dns.outcome(hostAddresses) == Outcome::Records)
        for (const QDnsHostAddressRecord& record : dns.lookup(hostAddresses).hostAddressRecords())
            addresses.append(record.value());
    // A literal address has no registered domain, so it can match only through the ranges below.
    // Empty names are skipped.
    if (!hostIsAddress && !host.isEmpty()) {
        const QString hostOrganization = OrganizationalDomain(host);
        for (const QString& name : ownNames)
            if (!name.isEmpty() && OrganizationalDomain(name) == hostOrganization)
                report.ownServer = true;
    }
    for (const QHostAddress& address : addresses)
        for (const auto& range : spfNames.ranges)
            if (address.isInSubnet(range))
                report.ownServer = true;

    if (!report.hasSpf)
        report.warnings.append(NoSpfWarning(report.domain));
    // A verifiable signature of the From domain is aligned DKIM: DMARC passes through it,
    // whoever's server sends.
    if ((report.dmarcPolicy == u"quarantine"_qs || report.dmarcPolicy == u"reject"_qs) && !report.ownServer
        && !report.dkimPasses())
        report.warnings.append(DmarcWarning(report.domain, report.dmarcPolicy, host));
    // NoAnswer brings no warning, since silence says nothing about the record.
    for (const DkimDnsResult& r : report.dkim)
        if (r.answer == DkimDnsAnswer::Missing || r.answer == DkimDnsAnswer::Different)
            report.warnings.append(DkimWarning(report.domain, r));
    return report;
}

}  // namespace yorukana
