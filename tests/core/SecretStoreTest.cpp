// Passwords without a secret service: sealed under a per-user key. (The keyring path runs
// in ServerCliTest, in a private D-Bus session with a real gnome-keyring-daemon.)

#include "mail/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace yorukana;

namespace {

QString KeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/yorukana/secret-key";
}

TEST(SecretStoreTest, NoSessionBusMeansSealed)
{
    EXPECT_EQ(ActiveSecretBackend(), SecretBackend::Sealed);
}

TEST(SecretStoreTest, SealedValuesOpenAgainAndShowNothing)
{
    for (const QString& password : {u"secret"_qs, u"パス ワード\"'\\"_qs, QString(300, u'x')}) {
        const QString stored = ProtectSecret(password, u"smtp"_qs);
        EXPECT_TRUE(stored.startsWith(u"sealed:1:"_qs));
        EXPECT_TRUE(IsProtectedSecret(stored));
        EXPECT_FALSE(stored.contains(password));
        EXPECT_FALSE(stored.contains(QString::fromLatin1(password.toUtf8().toBase64())));
        EXPECT_EQ(RevealSecret(stored), password);
        // A fresh nonce every time: equal passwords are not seen to be equal.
        EXPECT_NE(ProtectSecret(password, u"smtp"_qs), stored);
    }
    EXPECT_EQ(ProtectSecret(QString(), u"smtp"_qs), QString());
    EXPECT_EQ(QFile::permissions(KeyFile()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST(SecretStoreTest, ClearValuesOfOlderStoresAreTakenAsTheyAre)
{
    for (const QString& clear : {u"plain-old-password"_qs, QString(), u"sealed:2:future"_qs}) {
        EXPECT_FALSE(IsProtectedSecret(clear));
        EXPECT_EQ(RevealSecret(clear), clear);
    }
}

TEST(SecretStoreTest, ValuesThatCannotBeOpenedSaySo)
{
    const QString stored = ProtectSecret(u"secret"_qs, u"smtp"_qs);
    QString tampered = stored;
    // A character in the middle: near the end it may stand only for the padding bits.
    const qsizetype middle = (stored.indexOf(u':', 7) + 1 + stored.size()) / 2;
    tampered[middle] = tampered[middle] == u'A' ? u'B' : u'A';
    const QString cases[] = {tampered, u"sealed:1:!!!"_qs, u"sealed:1:QUJD"_qs};
    for (const QString& bad : cases)
        EXPECT_THROW(RevealSecret(bad), SecretError) << bad.toStdString();

    // Another machine's store (a restored backup) has no key for it.
    const QString key = KeyFile();
    ASSERT_TRUE(QFile::rename(key, key + u".away"));
    EXPECT_THROW(RevealSecret(stored), SecretError);
    const QString underNewKey = ProtectSecret(u"secret"_qs, u"smtp"_qs);
    QFile::remove(key);
    ASSERT_TRUE(QFile::rename(key + u".away", key));
    EXPECT_THROW(RevealSecret(underNewKey), SecretError);
    EXPECT_EQ(RevealSecret(stored), u"secret"_qs);

    // A value pointing into a keyring that is not there.
    EXPECT_THROW(RevealSecret(u"keyring:1:smtp-1234"_qs), SecretError);
}

}  // namespace
