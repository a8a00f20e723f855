// The sender domain check against a real DNS server on loopback (dnsmasq): what SPF and
// DMARC records of the From domain make a send through a given SMTP server doubtful, and
// a DNS server that does not answer.

#include "mail/SenderDomainCheck.h"
#include "support/DnsServer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace yorukana;
using namespace yorukana::test;

namespace {

// One DNS server answers for the whole suite. Its records are fixed before the first test and only
// read afterwards, so the tests do not depend on their order.
class SenderDomainCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        DnsRecords records;
        records.texts = {
            // A free mail service that refuses mail from other servers.
            {u"freemail.test"_qs, u"v=spf1 include:_spf.freemail.test ~all"_qs},
            {u"_dmarc.freemail.test"_qs, u"v=DMARC1; p=reject; rua=mailto:dmarc@freemail.test"_qs},
            {u"quarantined.test"_qs, u"v=spf1 mx -all"_qs},
            {u"_dmarc.quarantined.test"_qs, u"v=DMARC1; p=quarantine"_qs},
            {u"relaxed.test"_qs, u"v=spf1 a mx ~all"_qs},
            {u"_dmarc.relaxed.test"_qs, u"v=DMARC1; p=none"_qs},
            // Hosted at a rental server: its MX and SPF name the rental company.
            {u"shop.test"_qs, u"v=spf1 include:spf.rental.test -all"_qs},
            {u"_dmarc.shop.test"_qs, u"v=DMARC1; p=reject"_qs},
            // Its own relay, allowed by address; the record comes as two strings cut
            // inside the range, which only joining them reads right.
            {u"ranges.test"_qs, u"v=spf1 ip4:192.0.2,.0/24 -all"_qs},
            {u"_dmarc.ranges.test"_qs, u"v=DMARC1; p=reject"_qs},
            // A subdomain with no record of its own, under a parent whose sp= is strict.
            {u"parent.test"_qs, u"v=spf1 -all"_qs},
            {u"_dmarc.parent.test"_qs, u"v=DMARC1; p=none; sp=reject"_qs},
            {u"news.parent.test"_qs, u"v=spf1 include:parent.test -all"_qs},
            // An unrelated TXT record is no SPF.
            {u"nospf.test"_qs, u"google-site-verification=abc"_qs},
            {u"_dmarc.nospfreject.test"_qs, u"v=DMARC1; p=reject"_qs},
            // The publisher's DKIM records at the free mail domain's strict neighbour.
            {u"signs._domainkey.freemail.test"_qs, u"v=DKIM1; k=rsa; p=S0VZ,MQ=="_qs},
            {u"stale._domainkey.freemail.test"_qs, u"v=DKIM1; k=rsa; p=T0xE"_qs},
            {u"ed._domainkey.freemail.test"_qs, u"v=DKIM1; k=ed25519; p=RUQ="_qs},
        };
        // The exchange of shop.test is mail01.rental.test, while its case sends through
        // smtp.rental.test: the two match by the organization rental.test, not by host name.
        // ranges.test has no exchange on purpose, so that only its ip4: range can make a relay its
        // own.
        records.exchanges = {
            {u"freemail.test"_qs, u"mx1.freemail.test"_qs},
            {u"quarantined.test"_qs, u"mx.quarantined.test"_qs},
            {u"shop.test"_qs, u"mail01.rental.test"_qs},
            {u"nospf.test"_qs, u"mx.nospf.test"_qs},
            {u"nospfreject.test"_qs, u"mx.nospfreject.test"_qs},
        };
        records.hosts = {
            {u"relay.elsewhere.test"_qs, u"192.0.2.25"_qs},
            {u"smtp.isp.test"_qs, u"198.51.100.7"_qs},
        };
        server_ = std::make_unique<DnsTestServer>(records);
    }
    // Ends the server with the suite instead of leaving it to the destruction of statics at
    // program exit.
    static void TearDownTestSuite() { server_.reset(); }

    // Asks without any DKIM publications, so SPF, MX and DMARC alone decide. Needs server_, so it
    // can be called only from within a test of this suite.
    static SenderDomainReport check(const QString& from, const QString& smtp)
    {
        return CheckSenderDomain(from, smtp, {.nameserver = server_->address()});
    }

    // Static because gtest builds a new fixture object for each test, and the server has to
    // outlive them.
    static inline std::unique_ptr<DnsTestServer> server_;
};

TEST_F(SenderDomainCheckTest, WarnsWhenTheDomainWillNotAlign)
{
    // Bits, so that one case can expect both warnings: NoSpf | Dmarc is 3.
    enum Warn { None = 0, NoSpf = 1, Dmarc = 2 };
    const struct {
        const char* what;  // and the fault it would catch
        QString from;
        QString smtp;
        bool spf;
        QString policy;
        // Whether the SMTP server counts as the domain's own. This is separate from warn:
        // nospf.test sends through its own server and is still warned of its missing SPF.
        bool own;
        int warn;
    } cases[] = {
        {"free mail through the ISP's server: the common case", u"hanako@freemail.test"_qs, u"smtp.isp.test"_qs, true,
         u"reject"_qs, false, Dmarc},
        {"free mail through its own service: a subdomain of the domain is its own", u"hanako@Freemail.TEST"_qs,
         u"smtp.freemail.test"_qs, true, u"reject"_qs, true, None},
        {"the server named by the SPF include", u"hanako@freemail.test"_qs, u"out.spf.freemail.test."_qs, true,
         u"reject"_qs, true, None},
        {"quarantine is warned of as well", u"info@quarantined.test"_qs, u"smtp.isp.test"_qs, true, u"quarantine"_qs,
         false, Dmarc},
        {"p=none asks nothing of receivers", u"info@relaxed.test"_qs, u"smtp.isp.test"_qs, true, u"none"_qs, false, None},
        {"hosted domain through its rental server (MX and SPF name it)", u"order@shop.test"_qs, u"smtp.rental.test"_qs,
         true, u"reject"_qs, true, None},
        {"hosted domain through the ISP instead", u"order@shop.test"_qs, u"smtp.isp.test"_qs, true, u"reject"_qs,
         false, Dmarc},
        {"a relay in an ip4: range of a record in two strings", u"news@ranges.test"_qs, u"relay.elsewhere.test"_qs,
         true, u"reject"_qs, true, None},
        {"a relay given by its address", u"news@ranges.test"_qs, u"192.0.2.99"_qs, true, u"reject"_qs, true, None},
        {"an address outside the ranges", u"news@ranges.test"_qs, u"smtp.isp.test"_qs, true, u"reject"_qs, false,
         Dmarc},
        {"a subdomain takes its parent's sp=, not its p=", u"mag@news.parent.test"_qs, u"smtp.isp.test"_qs, true,
         u"reject"_qs, false, Dmarc},
        {"no SPF, only another TXT record", u"info@nospf.test"_qs, u"smtp.nospf.test"_qs, false, QString(), true, NoSpf},
        {"no SPF and a strict DMARC, through a foreign server: both", u"info@nospfreject.test"_qs, u"smtp.isp.test"_qs,
         false, u"reject"_qs, false, NoSpf | Dmarc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SenderDomainReport r = check(c.from, c.smtp);
        // A failed lookup gives no warnings either, so the None cases prove something only when
        // the DNS was really asked.
        EXPECT_TRUE(r.checked);
        EXPECT_EQ(r.hasSpf, c.spf);
        // The policy that applies to the From domain itself: for news.parent.test it is the reject
        // of the parent's sp=, although the parent's p= says none.
        EXPECT_EQ(r.dmarcPolicy, c.policy);
        EXPECT_EQ(r.ownServer, c.own);
        // The expected count comes from the bits: 3 gives 1 + 1 = 2, None gives 0. A mismatch ends
        // the whole test, so the later cases do not run then.
        ASSERT_EQ(r.warnings.size(), ((c.warn & NoSpf) ? 1 : 0) + ((c.warn & Dmarc) ? 1 : 0)) << r.warnings.join(u'\n').toStdString();
        const QString all = r.warnings.join(u'\n');
        EXPECT_EQ(all.contains(u"SPF レコードがありません"_qs), bool(c.warn & NoSpf));
        // Where no policy is expected, the text searched for is just "DMARC p=", so a DMARC
        // warning with any policy would be noticed.
        EXPECT_EQ(all.contains(u"DMARC p="_qs + c.policy), bool(c.warn & Dmarc));
        const QStringList lines = r.lines();
        EXPECT_TRUE(lines.first().contains(r.domain)) << lines.first().toStdString();
        // The sentence that nothing was found may open the report only when there is no warning;
        // next to one it would contradict it.
        EXPECT_EQ(lines.first().contains(u"見つかりませんでした"_qs), c.warn == None) << lines.first().toStdString();
    }
}

TEST_F(SenderDomainCheckTest, TheWarningsSayWhatHappensAndWhatToDo)
{
    const SenderDomainReport refused = check(u"hanako@freemail.test"_qs, u"smtp.isp.test"_qs);
    // Fatal, because the lines below index the first warning.
    ASSERT_EQ(refused.warnings.size(), 1);
    // The domain, the server, the consequence and the remedy each have to be named in the one
    // warning.
    for (const QString& part : {u"freemail.test"_qs, u"smtp.isp.test"_qs, u"受け取りを拒否"_qs, u"差出人にしてください"_qs})
        EXPECT_TRUE(refused.warnings[0].contains(part)) << part.toStdString();
    const SenderDomainReport filed = check(u"info@quarantined.test"_qs, u"smtp.isp.test"_qs);
    ASSERT_EQ(filed.warnings.size(), 1);
    EXPECT_TRUE(filed.warnings[0].contains(u"迷惑メールフォルダ"_qs));
    // Under p=quarantine the mail is filed as junk, so the text must not threaten a refusal as it
    // does for p=reject.
    EXPECT_FALSE(filed.warnings[0].contains(u"受け取りを拒否され"_qs));
}

TEST_F(SenderDomainCheckTest, ADnsServerThatDoesNotAnswerIsANoteNotAWarning)
{
    // Calls the function directly, since check() names the server that answers. The same address
    // and SMTP server do get a DMARC warning there.
    const SenderDomainReport r =
        CheckSenderDomain(u"hanako@freemail.test"_qs, u"smtp.isp.test"_qs, {.nameserver = SilentNameserver()});
    EXPECT_FALSE(r.checked);
    EXPECT_TRUE(r.warnings.isEmpty());
    // The report is never silent: with no warnings it still has one line, which says that the
    // check could not be made.
    ASSERT_EQ(r.lines().size(), 1);
    EXPECT_TRUE(r.lines()[0].contains(u"確認できませんでした"_qs)) << r.lines()[0].toStdString();

    // No domain to ask about: nothing is looked up.
    const SenderDomainReport none = check(u"hanako"_qs, u"smtp.isp.test"_qs);
    // The server does answer here, so the unchecked report comes from the address without a domain
    // and not from a timeout.
    EXPECT_FALSE(none.checked);
    EXPECT_TRUE(none.domain.isEmpty());
}

// The program's own DKIM records: one that holds the signing key makes DMARC pass through
// any server; one missing or holding another key is warned of and passes nothing.
TEST_F(SenderDomainCheckTest, TheSigningKeysRecordsDecideWhetherDmarcPasses)
{
    const DkimPublication signs{u"signs"_qs, DkimAlgorithm::Rsa, u"S0VZMQ=="_qs};  // served in two strings
    const DkimPublication ed{u"ed"_qs, DkimAlgorithm::Ed25519, u"RUQ="_qs};
    // The record at this name holds p=T0xE, so the name is found but the key differs.
    const DkimPublication stale{u"stale"_qs, DkimAlgorithm::Rsa, u"TkVX"_qs};
    // The same key text as signs, under a name with no record: the lookup goes by the name, not by
    // the key.
    const DkimPublication missing{u"gone"_qs, DkimAlgorithm::Rsa, u"S0VZMQ=="_qs};
    // The p= text equals the published one, and only the k= differs. Comparing the key text alone
    // would wrongly call this a match.
    const DkimPublication wrongKind{u"ed"_qs, DkimAlgorithm::Rsa, u"RUQ="_qs};
    const struct {
        const char* what;
        QList<DkimPublication> records;
        // In the order of records, one answer for each.
        QList<DkimDnsAnswer> answers;
        bool dmarcWarned;
        int dkimWarnings;
    } cases[] = {
        {"no key of ours: DMARC as before", {}, {}, true, 0},
        {"the record holds the key: DMARC passes through DKIM", {signs}, {DkimDnsAnswer::Matches}, false, 0},
        {"Ed25519 with its RSA key, both published", {ed, signs}, {DkimDnsAnswer::Matches, DkimDnsAnswer::Matches},
         false, 0},
        {"an old key at the name", {stale}, {DkimDnsAnswer::Different}, true, 1},
        {"no record yet", {missing}, {DkimDnsAnswer::Missing}, true, 1},
        {"the same key text under another k=", {wrongKind}, {DkimDnsAnswer::Different}, true, 1},
        {"one of two published: DMARC passes, the other is warned of", {signs, missing},
         {DkimDnsAnswer::Matches, DkimDnsAnswer::Missing}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // freemail.test has p=reject and the ISP's server is foreign to it, so SPF cannot help and
        // only a matching DKIM record can take the DMARC warning away.
        const SenderDomainReport r =
            CheckSenderDomain(u"hanako@freemail.test"_qs, u"smtp.isp.test"_qs, c.records, {.nameserver = server_->address()});
        ASSERT_TRUE(r.checked);
        QList<DkimDnsAnswer> answers;
        for (const DkimDnsResult& d : r.dkim)
            answers << d.answer;
        // Comparing the lists checks the number and the order of the answers along with their
        // values.
        EXPECT_EQ(answers, c.answers);
        const QString all = r.warnings.join(u'\n');
        EXPECT_EQ(all.contains(u"DMARC p=reject"_qs), c.dmarcWarned) << all.toStdString();
        // Counts the phrase, since each record that does not match gets a warning of its own:
        // signs with missing gives 1, signs alone 0.
        EXPECT_EQ(all.count(u"の DKIM レコード "_qs), c.dkimWarnings) << all.toStdString();
        // One matching record is enough for this sentence, even when another record is still
        // warned of.
        EXPECT_EQ(r.lines().first().contains(u"DMARC は DKIM で通ります"_qs), !c.dmarcWarned) << r.lines().first().toStdString();
    }
    // A missing record still has its entry in the result.
    EXPECT_EQ(CheckDkimRecords(u"freemail.test"_qs, {signs, missing}, {.nameserver = server_->address()}).size(), 2);
    // A DNS server that does not answer says nothing of the records.
    const QList<DkimDnsResult> silent = CheckDkimRecords(u"freemail.test"_qs, {signs}, {.nameserver = SilentNameserver()});
    ASSERT_EQ(silent.size(), 1);
    // NoAnswer is kept apart from Missing: silence does not prove that the record is not
    // published.
    EXPECT_EQ(silent[0].answer, DkimDnsAnswer::NoAnswer);
}

TEST(OrganizationalDomain, TellsOneProviderFromAnother)
{
    const struct {
        QString host;
        QString organization;
    } cases[] = {
        {u"smtp.mail.example.co.jp"_qs, u"example.co.jp"_qs},  // two-level Japanese suffix
        {u"mx01.ocn.ne.jp."_qs, u"ocn.ne.jp"_qs},             // trailing dot
        {u"Smtp.Gmail.COM"_qs, u"gmail.com"_qs},
        {u"example.jp"_qs, u"example.jp"_qs},
        {u"co.jp"_qs, u"co.jp"_qs},
        {u"192.0.2.1"_qs, u"192.0.2.1"_qs},  // an address is not cut into labels
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrganizationalDomain(c.host), c.organization) << c.host.toStdString();
}

}  // namespace
