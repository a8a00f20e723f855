/*
 * Turns a password into a string that can be stored, and back again. The string either names an
 * entry in the desktop keyring or holds the password itself, encrypted with AES-256-GCM under a
 * key kept in a file. Its prefix records which form it is, so reading goes by the prefix, while
 * new writes follow a backend chosen once per process. Writing tries the keyring first where that
 * is the backend and falls back to encryption if it refuses. Keyring jobs are asynchronous and are
 * waited for in a nested event loop; failures surface as SecretError except when deleting.
 */
#include "mail/SecretStore.h"

#include "platform/Folders.h"
#include "platform/SystemText.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace yorukana {

namespace {

// Both prefixes are part of stored values. If one changed, values already saved with it would no
// longer be recognized, and RevealSecret would hand them back unchanged as if they were plain
// passwords.
const QString kKeyringPrefix = u"keyring:1:"_qs;
const QString kSealedPrefix = u"sealed:1:"_qs;
const QString kKeyringService = u"yorukana"_qs;
constexpr int kKeySize = 32;
// A sealed value is base64 of nonce, ciphertext and tag, in that order. An 8-byte password gives
// 12 + 8 + 16 = 36 bytes, so 48 base64 characters after the prefix.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// Authenticated with each sealed value but not stored in it. Seal and Unseal must feed the same
// bytes, or the tag check fails; changing this text makes existing sealed values unreadable.
const QByteArray kAssociatedData = "yorukana-password:1";
// Long enough for the desktop to ask the user to unlock the keyring.
constexpr int kKeyringTimeoutMs = 60000;

// ---- the sealed form ----

QString KeyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/yorukana/secret-key";
}

// Gives an empty array when the file cannot be opened, and throws when it opens but has the wrong
// length. SealingKey answers an empty result by making a key, Unseal by reporting an error.
QByteArray ReadKeyFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Asks for one byte more than a key so that a file that is too long shows up: it yields 33
    // bytes, not 32, and is refused instead of being cut to size.
    const QByteArray key = file.read(kKeySize + 1);
    if (key.size() != kKeySize)
        throw SecretError(u"パスワードの鍵ファイルが壊れています: "_qs + path);
    return key;
}

// The key, made on first use. Written to a private temp file and linked into place, so
// two processes starting at once agree on one key and nobody reads half a file.
QByteArray SealingKey()
{
    // The temp name below differs only by process id, so threads of one process would share it.
    // The lock keeps them from writing it together.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const QString path = KeyFilePath();
    QByteArray key = ReadKeyFile(path);
    if (!key.isEmpty())
        return key;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw SecretError(u"パスワードの鍵を置く"_qs + FolderFailureText(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    key.resize(kKeySize);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
        throw SecretError(u"乱数を作れません"_qs);
    const QByteArray temp = QFile::encodeName(path + u".tmp" + QString::number(::getpid()));
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, key.constData(), kKeySize) != kKeySize || ::fsync(fd) != 0) {
        // Saved first, because close and unlink may overwrite errno before the message is built.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        throw SecretError(u"パスワードの鍵ファイルを書けません: "_qs + path + u": "
                          + ReasonWithLibraryText(ErrnoReason(error), QString::fromLocal8Bit(std::strerror(error))));
    }
    ::close(fd);
    // link fails with EEXIST when the key file is already there, where a rename would replace it
    // and make everything sealed under the older key unreadable.
    const int linked = ::link(temp.constData(), QFile::encodeName(path).constData());
    const int linkError = errno;
    ::unlink(temp.constData());
    // EEXIST means another process got there first, which is no failure: its key is the one to
    // use.
    if (linked != 0 && linkError != EEXIST)
        throw SecretError(u"パスワードの鍵ファイルを書けません: "_qs + path + u": "
                          + ReasonWithLibraryText(ErrnoReason(linkError), QString::fromLocal8Bit(std::strerror(linkError))));
    // Read back from the file, not returned from memory, since the key generated here may have
    // lost to another process's.
    return ReadKeyFile(path);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QString Seal(const QString& secret)
{
    const QByteArray key = SealingKey();
    const QByteArray plain = secret.toUtf8();
    QByteArray nonce(kNonceSize, '\0');
    // A new nonce for every call: GCM loses its protection if one repeats under the same key. It
    // also means that sealing the same password twice gives different strings, so stored values
    // cannot be compared to see whether a password changed.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1)
        throw SecretError(u"乱数を作れません"_qs);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(plain.size() + kTagSize, '\0');
    int length = 0;
    int total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The order of calls matters: cipher, nonce length, key and nonce, associated data (a null
    // output buffer marks it as such), plaintext, final, tag. GCM adds no padding, so the
    // ciphertext is as long as the UTF-8 text and the tag fills the last 16 bytes of out.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData())) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kAssociatedData.constData()),
                             int(kAssociatedData.size())) == 1
        && EVP_EncryptUpdate(ctx.get(), o, &length, reinterpret_cast<const unsigned char*>(plain.constData()),
                             int(plain.size())) == 1
        && (total = length, EVP_EncryptFinal_ex(ctx.get(), o + total, &length) == 1)
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, o + total + length) == 1;
    if (!ok)
        throw SecretError(u"パスワードを暗号化できません"_qs);
    return kSealedPrefix + QString::fromLatin1(QByteArray(nonce + out).toBase64());
}

QString Unseal(const QString& stored)
{
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kSealedPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Anything under 28 bytes cannot hold a nonce and a tag, and would make cipherSize below
    // negative.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize)
        throw SecretError(u"保存されたパスワードが壊れています"_qs);
    const QByteArray& data = decoded.decoded;
    // Reads the key without creating one: a fresh key could not open a value sealed under another.
    const QByteArray key = ReadKeyFile(KeyFilePath());
    if (key.isEmpty())
        throw SecretError(u"保存されたパスワードの鍵がありません。パスワードを入力し直してください"_qs);
    const qsizetype cipherSize = data.size() - kNonceSize - kTagSize;
    QByteArray tag = data.right(kTagSize);
    QByteArray plain(cipherSize, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    auto* p = reinterpret_cast<unsigned char*>(plain.data());
    // Mirrors Seal. The tag has to be set before the final call, which is where it is checked;
    // until that succeeds, the bytes in plain are unverified and must not be used.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(data.constData())) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kAssociatedData.constData()),
                             int(kAssociatedData.size())) == 1
        && EVP_DecryptUpdate(ctx.get(), p, &length,
                             reinterpret_cast<const unsigned char*>(data.constData()) + kNonceSize, int(cipherSize)) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), p + length, &length) == 1;
    if (!ok)
        throw SecretError(u"保存されたパスワードを復元できません。パスワードを入力し直してください"_qs);
    return QString::fromUtf8(plain);
}

// ---- the keyring ----

struct JobOutcome {
    bool done = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

// Why the keyring refused, in the publisher's words.
QString KeyringProblem(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::EntryNotFound: return u"パスワードがキーリングにありません"_qs;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied: return u"キーリングが使用を許しませんでした (ロックを解除してください)"_qs;
    case QKeychain::NoBackendAvailable: return u"使えるキーリングがありません"_qs;
    case QKeychain::CouldNotDeleteEntry: return u"キーリングから削除できません"_qs;
    default: return u"キーリングの操作に失敗しました"_qs;
    }
}

// Runs one keyring job to its end in a local event loop (the jobs talk over D-Bus).
std::shared_ptr<JobOutcome> RunJob(QKeychain::Job* job)
{
    // Shared with the handler below, and read by the caller after the job object may be gone.
    auto outcome = std::make_shared<JobOutcome>();
    job->setAutoDelete(true);
    QEventLoop loop;
    // The loop is the context object, so the connection ends with it. A job that finishes after
    // the timeout then cannot reach the destroyed loop through the captured reference.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job* finished) {
        outcome->done = true;
        outcome->error = finished->error();
        // Worked out on success too, so callers must test error and not whether errorText is
        // empty.
        outcome->errorText = ReasonWithLibraryText(KeyringProblem(finished->error()), finished->errorString());
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
            outcome->text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(kKeyringTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(). Its quit() would then come before exec() and have no
    // effect, leaving the loop to run until the timeout. While the loop runs, other events of this
    // thread are handled too, so callers can be re-entered.
    if (!outcome->done)
        loop.exec();
    if (!outcome->done) {
        outcome->error = QKeychain::OtherError;
        outcome->errorText = u"キーリングが応答しません"_qs;
    }
    return outcome;
}

bool SecretServiceOnBus()
{
    // Without an application object or a session bus address there is no keyring to talk to, and
    // the bus is not touched.
    if (!QCoreApplication::instance() || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QStringList names{u"org.freedesktop.secrets"_qs, u"org.kde.kwalletd5"_qs, u"org.kde.kwalletd6"_qs};
    for (const QString& name : names)
        if (bus.interface()->isServiceRegistered(name))
            return true;
    // A keyring service that is not running yet still counts if the bus can start it on demand.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    if (activatable.isValid())
        for (const QString& name : names)
            if (activatable.value().contains(name))
                return true;
    return false;
}

SecretBackend ChooseBackend()
{
    // Any value other than the two known words, or none, leaves the choice to the bus check.
    const QString forced = qEnvironmentVariable("YORUKANA_SECRET_STORE");
    SecretBackend backend;
    if (forced == u"keyring")
        backend = SecretBackend::Keyring;
    else if (forced == u"sealed")
        backend = SecretBackend::Sealed;
    else
        backend = SecretServiceOnBus() ? SecretBackend::Keyring : SecretBackend::Sealed;
    const QString said = backend == SecretBackend::Keyring
                             ? u"パスワードの保管先: デスクトップのキーリング"_qs
                             : u"パスワードの保管先: 暗号化して保存 (鍵: "_qs + KeyFilePath() + u")";
    std::fprintf(stderr, "%s\n", said.toLocal8Bit().constData());
    return backend;
}

QString KeyringWrite(const QString& secret, const QString& purpose)
{
    // Each write gets a new id and so a new entry, leaving an earlier one for the same purpose in
    // place. With purpose "smtp" and random values 0x1a2b and 0x3c the result is
    // "keyring:1:smtp-1a2b3c".
    quint32 random[2];
    QRandomGenerator::system()->fillRange(random);
    const QString id = purpose + u'-' + QString::number(random[0], 16) + QString::number(random[1], 16);
    auto* job = new QKeychain::WritePasswordJob(kKeyringService);
    job->setKey(id);
    job->setTextData(secret);
    const auto outcome = RunJob(job);
    if (outcome->error != QKeychain::NoError)
        throw SecretError(u"キーリングにパスワードを保存できません: "_qs + outcome->errorText);
    return kKeyringPrefix + id;
}

QString KeyringRead(const QString& id)
{
    // The value may have been stored in a session that had a keyring, while this process runs
    // without one.
    if (ActiveSecretBackend() != SecretBackend::Keyring)
        throw SecretError(u"パスワードはデスクトップのキーリングにあり、ここでは読めません。パスワードを入力し直してください"_qs);
    auto* job = new QKeychain::ReadPasswordJob(kKeyringService);
    job->setKey(id);
    const auto outcome = RunJob(job);
    if (outcome->error != QKeychain::NoError)
        throw SecretError(u"キーリングからパスワードを読めません: "_qs + outcome->errorText);
    return outcome->text;
}

// The outcome is dropped, so an entry that is already gone, a refusal or a timeout all pass
// silently.
void KeyringDelete(const QString& id)
{
    auto* job = new QKeychain::DeletePasswordJob(kKeyringService);
    job->setKey(id);
    RunJob(job);
}

}  // namespace

SecretBackend ActiveSecretBackend()
{
    // Decided at the first call and kept for the life of the process; later changes to the
    // environment or the bus have no effect.
    static const SecretBackend backend = ChooseBackend();
    return backend;
}

bool IsProtectedSecret(const QString& stored)
{
    return stored.startsWith(kKeyringPrefix) || stored.startsWith(kSealedPrefix);
}

QString ProtectSecret(const QString& secret, const QString& purpose)
{
    if (secret.isEmpty())
        return {};
    QString stored;
    if (ActiveSecretBackend() == SecretBackend::Keyring) {
        try {
            stored = KeyringWrite(secret, purpose);
        } catch (const SecretError& e) {
            std::fprintf(stderr, "%s\n",
                         (u"キーリングに保存できないため暗号化して保存します: "_qs + e.text()).toLocal8Bit().constData());
        }
    }
    // Reached with an empty string both when the backend is the sealed one and when the keyring
    // write threw. A sealed value can therefore exist although the active backend is the keyring.
    if (stored.isEmpty())
        stored = Seal(secret);
    return stored;
}

// Only keyring entries have something to remove; a sealed value lives entirely in its own string,
// and the key file is shared with the others.
void ForgetSecret(const QString& stored) noexcept
{
    try {
        if (stored.startsWith(kKeyringPrefix) && ActiveSecretBackend() == SecretBackend::Keyring)
            KeyringDelete(stored.mid(kKeyringPrefix.size()));
    } catch (...) {
    }
}

// Keeps the stored string when the password is the same, which avoids a new keyring entry on each
// save. An unprotected or unreadable old value is protected anew. The old entry is not deleted
// here, even when the secret is now empty or different.
QString ProtectChangedSecret(const QString& secret, const QString& stored, const QString& purpose)
{
    if (secret.isEmpty())
        return {};
    if (IsProtectedSecret(stored)) {
        try {
            if (RevealSecret(stored) == secret)
                return stored;
        } catch (const SecretError&) {
        }
    }
    return ProtectSecret(secret, purpose);
}

// A value without a known prefix is returned as it stands, so passwords saved unprotected still
// work.
QString RevealSecret(const QString& stored)
{
    if (stored.startsWith(kSealedPrefix))
        return Unseal(stored);
    if (stored.startsWith(kKeyringPrefix))
        return KeyringRead(stored.mid(kKeyringPrefix.size()));
    return stored;
}

}  // namespace yorukana
