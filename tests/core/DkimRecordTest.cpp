// The DKIM record as the DNS takes it and as the check reads it back, the selectors a key
// may have, and the signer's refusals. Signatures themselves are checked by dkimpy in
// DkimSignTest.

#include "mail/DkimSigner.h"

#include <gtest/gtest.h>

namespace dkim_record_test {

using namespace yorukana;

TEST(DkimRecord, StringsAreAtMost255BytesAndJoinBackToTheRecord)
{
    for (DkimAlgorithm algorithm : {DkimAlgorithm::Rsa, DkimAlgorithm::Ed25519}) {
        const DkimKeyPair pair = MakeDkimKey(algorithm);
        const QString text = DkimRecordText(algorithm, pair.publicKey);
        const QStringList parts = DkimRecordStrings(text);
        // RSA 2048's record is some 410 bytes: two strings; Ed25519's one.
        EXPECT_EQ(parts.size(), algorithm == DkimAlgorithm::Rsa ? 2 : 1);
        for (const QString& part : parts)
            EXPECT_LE(part.toUtf8().size(), 255);
        EXPECT_EQ(parts.join(QString()), text);
        EXPECT_EQ(QuotedDkimRecord(text), u'"' + parts.join(u"\" \""_qs) + u'"');
        // The record read back names the key it was made from.
        const DkimRecordValue value = ParseDkimRecord(parts.join(QString()));
        EXPECT_TRUE(value.valid);
        EXPECT_EQ(value.algorithm, algorithm);
        EXPECT_EQ(value.publicKey, pair.publicKey);
        EXPECT_EQ(DkimPublicKeyOf(algorithm, pair.privateKey), pair.publicKey);
    }
    EXPECT_EQ(DkimRecordName(u"yk20260301"_qs, u"example.jp"_qs), u"yk20260301._domainkey.example.jp"_qs);
}

TEST(DkimRecord, ReadsWhatProvidersPublish)
{
    const struct {
        const char* what;
        QString text;
        bool valid;
        DkimAlgorithm algorithm;
        QString key;
    } cases[] = {
        {"no k= means RSA", u"v=DKIM1; p=QUJD"_qs, true, DkimAlgorithm::Rsa, u"QUJD"_qs},
        {"spaces inside p= (a zone file split by hand)", u"v=DKIM1; k=rsa; p=QU JD\t RU"_qs, true, DkimAlgorithm::Rsa,
         u"QUJDRU"_qs},
        {"Ed25519", u"v=DKIM1;k=ed25519;p=QUJD"_qs, true, DkimAlgorithm::Ed25519, u"QUJD"_qs},
        {"a revoked key: p= empty", u"v=DKIM1; p="_qs, true, DkimAlgorithm::Rsa, QString()},
        {"another version", u"v=DKIM2; p=QUJD"_qs, false, DkimAlgorithm::Rsa, u"QUJD"_qs},
        {"an unknown algorithm", u"v=DKIM1; k=dsa; p=QUJD"_qs, false, DkimAlgorithm::Rsa, u"QUJD"_qs},
        {"no key at all", u"v=spf1 -all"_qs, false, DkimAlgorithm::Rsa, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DkimRecordValue v = ParseDkimRecord(c.text);
        EXPECT_EQ(v.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(v.algorithm, c.algorithm);
            EXPECT_EQ(v.publicKey, c.key);
        }
    }
}

TEST(DkimRecord, SelectorsAreDnsLabels)
{
    for (const QString& good : {u"yk20260301"_qs, u"s1"_qs, u"mail-2026"_qs, u"a.b"_qs, u"X"_qs})
        EXPECT_TRUE(IsDkimSelector(good)) << good.toStdString();
    // Each would make a record name the DNS cannot hold, or one other than meant.
    for (const QString& bad : {QString(), u"-s"_qs, u"s-"_qs, u"a..b"_qs, u"s_1"_qs, u"s 1"_qs, u"セレクタ"_qs,
                               u"s1\n"_qs, QString(64, u'a')})
        EXPECT_FALSE(IsDkimSelector(bad)) << bad.toStdString();
}

TEST(DkimSigner, RefusesWhatCannotSignAndNeverShowsTheKey)
{
    const DkimKeyPair rsa = MakeDkimKey(DkimAlgorithm::Rsa);
    const QByteArray notAKey = "-----BEGIN PRIVATE KEY-----\nc2VjcmV0LWJ1dC1ub3QtYS1rZXk=\n-----END PRIVATE KEY-----\n";
    const struct {
        const char* what;
        QList<DkimKey> keys;
    } cases[] = {
        {"no key", {}},
        {"text that is no key", {{u"example.jp"_qs, u"s"_qs, DkimAlgorithm::Rsa, notAKey}}},
        {"an RSA key called Ed25519", {{u"example.jp"_qs, u"s"_qs, DkimAlgorithm::Ed25519, rsa.privateKey}}},
        {"keys of two domains",
         {{u"example.jp"_qs, u"s"_qs, DkimAlgorithm::Rsa, rsa.privateKey},
          {u"example.com"_qs, u"t"_qs, DkimAlgorithm::Rsa, rsa.privateKey}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            DkimSigner signer(c.keys);
            ADD_FAILURE() << "accepted";
        } catch (const MailError& e) {
            EXPECT_FALSE(e.text().contains(u"c2VjcmV0"_qs));
            EXPECT_FALSE(e.text().contains(QString::fromLatin1(rsa.privateKey.mid(40, 40))));
        }
    }
    // A message without From cannot be signed as its domain's.
    DkimSigner signer({{u"example.jp"_qs, u"s"_qs, DkimAlgorithm::Rsa, rsa.privateKey}});
    EXPECT_THROW(signer.sign("Subject: x\r\n\r\nbody\r\n"), MailError);
    const QByteArray signedMessage = signer.sign("From: a@example.jp\r\nSubject: x\r\n\r\nbody\r\n");
    EXPECT_TRUE(signedMessage.startsWith("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.jp; s=s;"));
    EXPECT_TRUE(signedMessage.endsWith("\r\nFrom: a@example.jp\r\nSubject: x\r\n\r\nbody\r\n"));
    EXPECT_EQ(signedMessage.count("\n"), signedMessage.count("\r\n"));
}

}  // namespace dkim_record_test
