/*
 * Makes DKIM keys, writes and reads the DNS record that publishes them, and signs messages.
 * OpenSSL handles the keys: the private one is kept as PEM text, and the public one is derived
 * from it as the Base64 text of the record's p= tag. libopendkim does the signing through one
 * library handle, which DkimSigner configures once in its constructor after checking its keys.
 * Each call of sign() then makes one signature per key over the same message and puts the
 * resulting fields in front of it. Failures are thrown as MailError with a text for the user.
 */
#include "mail/DkimSigner.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

// libopendkim's header wants the BSD integer names and its own bool first.
#include <stdbool.h>
#include <sys/types.h>

#include <dkim.h>

#include <QRegularExpression>

#include <memory>

namespace yorukana {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

int OpenSslType(DkimAlgorithm algorithm)
{
    return algorithm == DkimAlgorithm::Rsa ? EVP_PKEY_RSA : EVP_PKEY_ED25519;
}

// The private key in the PEM text, when it is one of that algorithm.
Key ReadPrivateKey(DkimAlgorithm algorithm, const QByteArray& pem)
{
    // The BIO reads the caller's bytes in place, so pem has to outlive it.
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key)
        throw MailError(u"DKIM の秘密鍵として読めません (PEM 形式の秘密鍵ではありません)"_qs);
    // A readable key of the other kind stops here, before it could be used under the wrong
    // algorithm name.
    if (EVP_PKEY_get_base_id(key.get()) != OpenSslType(algorithm))
        throw MailError(u"DKIM の秘密鍵の方式が "_qs + DkimAlgorithmName(algorithm) + u" ではありません");
    // Exactly 1024 bits still passes. Ed25519 keys have one fixed size, so only RSA is measured.
    if (algorithm == DkimAlgorithm::Rsa && EVP_PKEY_get_bits(key.get()) < 1024)
        throw MailError(u"RSA の鍵が短すぎます (1024 ビット未満の鍵は受け取る側に無効とされます)"_qs);
    return key;
}

// Both branches ask for the length first and then fill a buffer of that size. Any failure leaves
// bytes empty, so the single check at the end covers them all. An Ed25519 key of 32 bytes comes
// out as 44 Base64 characters.
QString PublicKeyText(DkimAlgorithm algorithm, EVP_PKEY* key)
{
    QByteArray bytes;
    if (algorithm == DkimAlgorithm::Rsa) {
        // RFC 6376 3.6.1: p= holds the SubjectPublicKeyInfo.
        const int length = i2d_PUBKEY(key, nullptr);
        if (length > 0) {
            bytes.resize(length);
            auto* out = reinterpret_cast<unsigned char*>(bytes.data());
            // i2d_PUBKEY moves the pointer it is given past what it wrote, hence the separate
            // variable out.
            if (i2d_PUBKEY(key, &out) != length)
                bytes.clear();
        }
    } else {
        // RFC 8463 4.2: p= holds the 32 bytes of the public key alone.
        size_t length = 0;
        if (EVP_PKEY_get_raw_public_key(key, nullptr, &length) == 1) {
            bytes.resize(qsizetype(length));
            if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(bytes.data()), &length) != 1)
                bytes.clear();
        }
    }
    if (bytes.isEmpty())
        throw MailError(u"DKIM の公開鍵を取り出せません"_qs);
    return QString::fromLatin1(bytes.toBase64());
}

// What DKIM_OPTS_SIGNHDRS and DKIM_OPTS_OVERSIGNHDRS take: NULL-terminated arrays of C
// strings that outlive the library handle.
const char* const kSignedFields[] = {
    "From",         "To",           "Subject", "Date",             "Message-ID", "MIME-Version", "Content-Type",
    "Content-Transfer-Encoding",    "List-Id", "List-Unsubscribe", "List-Unsubscribe-Post",      nullptr,
};
// An oversigned field is signed once more often than it occurs, so adding another Subject or
// List-Unsubscribe on the way breaks the signature. Each name here is also in kSignedFields.
const char* const kOversignedFields[] = {
    "From", "Subject", "List-Id", "List-Unsubscribe", "List-Unsubscribe-Post", nullptr,
};

// Stops at the closing nullptr, which both arrays must keep.
QStringList Names(const char* const* list)
{
    QStringList names;
    for (; *list; ++list)
        names << QString::fromLatin1(*list);
    return names;
}

// A status the library has no text for is shown as its number.
QString LibraryText(DKIM_STAT status)
{
    const char* text = dkim_getresultstr(status);
    return text ? QString::fromLatin1(text) : QString::number(status);
}

struct HandleFree {
    void operator()(DKIM* handle) const { dkim_free(handle); }
};

}  // namespace

QString DkimAlgorithmName(DkimAlgorithm algorithm)
{
    return algorithm == DkimAlgorithm::Rsa ? u"rsa"_qs : u"ed25519"_qs;
}

// On false, algorithm keeps the value it had.
bool ParseDkimAlgorithm(const QString& name, DkimAlgorithm& algorithm)
{
    if (name.compare(u"rsa"_qs, Qt::CaseInsensitive) == 0)
        algorithm = DkimAlgorithm::Rsa;
    else if (name.compare(u"ed25519"_qs, Qt::CaseInsensitive) == 0)
        algorithm = DkimAlgorithm::Ed25519;
    else
        return false;
    return true;
}

void WipeSecret(QByteArray& secret) noexcept
{
    if (!secret.isEmpty() && !secret.isDetached())
        secret.detach();  // wipes this copy, not one another holder still reads
    // OPENSSL_cleanse is not optimised away, as a plain fill of memory about to be released could
    // be.
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    secret.clear();
}

DkimKeyPair MakeDkimKey(DkimAlgorithm algorithm)
{
    // EVP_PKEY_Q_keygen takes variable arguments and reads the RSA size as a size_t, so the cast
    // is needed: an int would be passed with the wrong type.
    Key key(algorithm == DkimAlgorithm::Rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(kDkimRsaBits))
                                            : EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
            EVP_PKEY_free);
    if (!key)
        throw MailError(u"DKIM の鍵を作れません"_qs);
    // The PEM text is built in OpenSSL's secure-memory BIO; the privateKey handed back is an
    // ordinary QByteArray copy, which WipeSecret can clear.
    Bio bio(BIO_new(BIO_s_secmem()), BIO_free);
    // No cipher is given, so the PEM text is unencrypted and ReadPrivateKey needs no passphrase
    // for it.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw MailError(u"DKIM の秘密鍵を書き出せません"_qs);
    char* data = nullptr;
    // data points into the BIO's own buffer, so it is copied before bio is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    DkimKeyPair pair;
    pair.privateKey = QByteArray(data, qsizetype(length));
    pair.publicKey = PublicKeyText(algorithm, key.get());
    return pair;
}

QString DkimPublicKeyOf(DkimAlgorithm algorithm, const QByteArray& privateKey)
{
    const Key key = ReadPrivateKey(algorithm, privateKey);
    return PublicKeyText(algorithm, key.get());
}

bool IsDkimSelector(const QString& selector)
{
    // One label of 1 to 63 characters: a first, up to 61 in the middle and a last, with hyphens
    // only in the middle. "a" matches without the optional group, "a-" does not match. \z is used
    // because $ would also accept a trailing newline.
    static const QRegularExpression label(u"\\A[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\z"_qs);
    if (selector.isEmpty() || selector.size() > 200)
        return false;
    // Splitting keeps empty parts, so "a..b" or a dot at either end fails on the empty label.
    for (const QString& part : selector.split(u'.'))
        if (!label.match(part).hasMatch())
            return false;
    return true;
}

QString DkimRecordName(const QString& selector, const QString& domain)
{
    return selector + u"._domainkey." + domain;
}

QString DkimRecordText(DkimAlgorithm algorithm, const QString& publicKey)
{
    return u"v=DKIM1; k="_qs + DkimAlgorithmName(algorithm) + u"; p=" + publicKey;
}

// A string within a DNS TXT record holds at most 255 bytes. The record of a usual 2048-bit RSA key
// has 18 characters before the key and 392 of Base64, 410 in all, and is cut into 255 and 155.
// Empty text gives no strings.
QStringList DkimRecordStrings(const QString& text)
{
    // The record is ASCII, so a character is a byte.
    constexpr qsizetype kLongest = 255;
    QStringList parts;
    for (qsizetype at = 0; at < text.size(); at += kLongest)
        parts << text.mid(at, kLongest);
    return parts;
}

QString QuotedDkimRecord(const QString& text)
{
    QStringList quoted;
    for (const QString& part : DkimRecordStrings(text))
        quoted << u'"' + part + u'"';
    // The space stands between the quoted strings, not in them; whoever reads the record joins the
    // strings without it.
    return quoted.join(u' ');
}

DkimRecordValue ParseDkimRecord(const QString& text)
{
    DkimRecordValue value;
    bool hasKey = false;
    bool versionOk = true;
    for (const QString& tag : text.split(u';')) {
        // Only the first "=" separates name from content, so the "=" padding at the end of a
        // Base64 key stays in the content. A piece without one, such as the empty piece after a
        // closing ";", is skipped.
        const qsizetype eq = tag.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = tag.left(eq).trimmed();
        QString content = tag.mid(eq + 1);
        // A published key may be broken up by spaces or line ends; without them it can be compared
        // with the output of PublicKeyText.
        content.remove(QRegularExpression(u"\\s"_qs));
        if (name == u"v")
            versionOk = content == u"DKIM1";
        else if (name == u"k") {
            if (!ParseDkimAlgorithm(content, value.algorithm))
                versionOk = false;
        } else if (name == u"p") {
            hasKey = true;
            value.publicKey = content;
        }
    }
    // A record without v= passes, since versionOk starts out true, but one without p= does not.
    value.valid = versionOk && hasKey;
    return value;
}

QStringList DkimSignedFields()
{
    return Names(kSignedFields);
}

QStringList DkimOversignedFields()
{
    return Names(kOversignedFields);
}

// Owns the library handle as a member of the signer, so the handle is closed even when the
// constructor throws after dkim_init, in which case ~DkimSigner does not run.
struct DkimSigner::Library {
    DKIM_LIB* handle = nullptr;
    ~Library()
    {
        if (handle)
            dkim_close(handle);
    }
};

DkimSigner::DkimSigner(QList<DkimKey> keys) : library_(std::make_unique<Library>()), keys_(std::move(keys))
{
    if (keys_.isEmpty())
        throw MailError(u"DKIM の鍵がありません"_qs);
    // The first key sets the domain and the others must match it exactly; the keys may differ in
    // selector and algorithm.
    domain_ = keys_.first().domain;
    for (DkimKey& key : keys_) {
        if (key.domain != domain_)
            throw MailError(u"DKIM の鍵のドメインがそろっていません"_qs);
        ReadPrivateKey(key.algorithm, key.privateKey);  // refused here, not at the first message
        key.privateKey.detach();                        // ours alone, so the destructor can wipe it
    }
    library_->handle = dkim_init(nullptr, nullptr);
    if (!library_->handle)
        throw MailError(u"DKIM の署名ライブラリを初期化できません"_qs);
    // Ed25519 support is asked for only when such a key is present, so an RSA-only signer works
    // with a library built without it.
    for (const DkimKey& key : keys_)
        if (key.algorithm == DkimAlgorithm::Ed25519 && !dkim_libfeature(library_->handle, DKIM_FEATURE_ED25519))
            throw MailError(u"この DKIM ライブラリは Ed25519 の署名に対応していません"_qs);
    if (!dkim_libfeature(library_->handle, DKIM_FEATURE_OVERSIGN))
        throw MailError(u"この DKIM ライブラリはヘッダの上書き防止 (oversign) に対応していません"_qs);
    const char* const* signedFields = kSignedFields;
    const char* const* oversigned = kOversignedFields;
    // The size passed is that of the pointer, not of the array: the library finds the end of the
    // names by the nullptr.
    if (dkim_options(library_->handle, DKIM_OP_SETOPT, DKIM_OPTS_SIGNHDRS, const_cast<const char**>(signedFields),
                     sizeof(char**))
            != DKIM_STAT_OK
        || dkim_options(library_->handle, DKIM_OP_SETOPT, DKIM_OPTS_OVERSIGNHDRS, const_cast<const char**>(oversigned),
                        sizeof(char**))
               != DKIM_STAT_OK)
        throw MailError(u"DKIM の署名するヘッダを設定できません"_qs);
}

DkimSigner::~DkimSigner()
{
    for (DkimKey& key : keys_)
        WipeSecret(key.privateKey);
}

QStringList DkimSigner::selectors() const
{
    QStringList names;
    for (const DkimKey& key : keys_)
        names << key.selector;
    return names;
}

QByteArray DkimSigner::sign(const QByteArray& message) const
{
    // Lets at most kAtOnce signings run at a time; further callers wait in the constructor. The
    // destructor gives the slot back on a throw too, otherwise each failed signature would leave
    // one fewer for good.
    struct Slot {
        std::counting_semaphore<kAtOnce>& slots;
        explicit Slot(std::counting_semaphore<kAtOnce>& s) : slots(s) { slots.acquire(); }
        ~Slot() { slots.release(); }
    } slot(slots_);
    QByteArray fields;
    for (const DkimKey& key : keys_) {
        DKIM_STAT status = DKIM_STAT_OK;
        // Selector and domain are named variables because dkim_sign gets pointers into them, and a
        // temporary would be gone too early.
        const QByteArray selector = key.selector.toLatin1();
        const QByteArray domain = key.domain.toLatin1();
        // The key is passed without a length, relying on the NUL that QByteArray keeps after its
        // bytes. Relaxed canonicalization of header and body tolerates changed white space on the
        // way, and the length -1 signs the whole body.
        const std::unique_ptr<DKIM, HandleFree> handle(dkim_sign(
            library_->handle, reinterpret_cast<const unsigned char*>("yorukana"), nullptr,
            // The library reads the key and never writes to it.
            reinterpret_cast<unsigned char*>(const_cast<char*>(key.privateKey.constData())),
            reinterpret_cast<const unsigned char*>(selector.constData()),
            reinterpret_cast<const unsigned char*>(domain.constData()), DKIM_CANON_RELAXED, DKIM_CANON_RELAXED,
            key.algorithm == DkimAlgorithm::Rsa ? DKIM_SIGN_RSASHA256 : DKIM_SIGN_ED25519SHA256, -1, &status));
        if (!handle)
            throw MailError(u"DKIM の署名を始められません: "_qs + LibraryText(status));
        // The library reads the chunk and never writes it.
        auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(message.constData()));
        status = dkim_chunk(handle.get(), bytes, size_t(message.size()));
        // An empty chunk tells the library that the message is complete, and dkim_eom then
        // computes the signature. Each step runs only if the one before succeeded, so status keeps
        // the first failure for the error text.
        if (status == DKIM_STAT_OK)
            status = dkim_chunk(handle.get(), nullptr, 0);
        if (status == DKIM_STAT_OK)
            status = dkim_eom(handle.get(), nullptr);
        unsigned char* value = nullptr;
        size_t length = 0;
        static const QByteArray kField = "DKIM-Signature: ";
        // The library folds the field into lines and needs to know how much of the first is taken:
        // "DKIM-Signature: " has 16 characters.
        if (status == DKIM_STAT_OK)
            status = dkim_getsighdr_d(handle.get(), size_t(kField.size()), &value, &length);
        if (status != DKIM_STAT_OK || !value) {
            const char* detail = dkim_geterror(handle.get());
            throw MailError(u"DKIM の署名を作れません: "_qs + LibraryText(status)
                            + (detail ? u" (" + QString::fromLatin1(detail) + u')' : QString()));
        }
        fields += kField;
        // value belongs to the handle, which is freed at the end of this round, so the bytes are
        // copied. The library returns them without the field name or the closing CR LF, which are
        // added around them.
        fields += QByteArray(reinterpret_cast<const char*>(value), qsizetype(length));
        fields += "\r\n";
    }
    // The message follows unchanged, and no signature covers another, because each was computed
    // over message alone. The fields stand in the order of the keys.
    return fields + message;
}

}  // namespace yorukana
