#pragma once
// DKIM: a signature over a message's header fields and body, made with a private key
// whose public half the From domain publishes in its DNS, so that a receiver can tell the
// mail came from someone the domain trusts and was not changed on the way. Receivers count
// a signature whose domain (d=) is the From domain as DMARC's aligned DKIM, and RFC 8058
// one-click unsubscribing only when List-Unsubscribe and List-Unsubscribe-Post are signed.
//
// Signing is libopendkim's: relaxed canonicalization of header and body (so a relay that
// folds or unfolds a header or rewrites trailing blanks keeps the signature whole), SHA-256,
// RSA or Ed25519 (RFC 8463). Keys are made with OpenSSL. Nothing here knows what a key is
// used for: the caller says which domain and selector sign.

#include "mail/MailError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <semaphore>

namespace yorukana {

enum class DkimAlgorithm { Rsa, Ed25519 };

// "rsa" or "ed25519", as the DNS record's k= and the command line spell it.
QString DkimAlgorithmName(DkimAlgorithm algorithm);
// The algorithm of such a name; false for any other text.
bool ParseDkimAlgorithm(const QString& name, DkimAlgorithm& algorithm);

inline constexpr int kDkimRsaBits = 2048;

// One key as the signer takes it. privateKey is PKCS#8 PEM: a secret, never shown, logged
// or written anywhere in the clear.
struct DkimKey {
    QString domain;    // d=, lower case
    QString selector;  // s=
    DkimAlgorithm algorithm = DkimAlgorithm::Rsa;
    QByteArray privateKey;
};

// A new private key, and its public half as the record's p= value. Throws MailError.
struct DkimKeyPair {
    QByteArray privateKey;  // PKCS#8 PEM
    QString publicKey;      // Base64: SubjectPublicKeyInfo for RSA, the 32 raw bytes for Ed25519
};
DkimKeyPair MakeDkimKey(DkimAlgorithm algorithm);

// The p= value of a private key of that algorithm. Throws MailError for text that is no
// such key.
QString DkimPublicKeyOf(DkimAlgorithm algorithm, const QByteArray& privateKey);

// Fills the bytes with zeros before they are freed: a secret should not linger in freed
// memory for the next allocation to hand out.
void WipeSecret(QByteArray& secret) noexcept;

// ---- The DNS record ----

// A selector is one DNS label or several (RFC 6376 3.1): letters, digits and "-", no "-"
// at either end of a label, dots between labels.
bool IsDkimSelector(const QString& selector);

// "selector._domainkey.domain".
QString DkimRecordName(const QString& selector, const QString& domain);

// "v=DKIM1; k=rsa; p=…".
QString DkimRecordText(DkimAlgorithm algorithm, const QString& publicKey);

// The record cut into the strings one TXT record holds, none longer than 255 bytes (a DNS
// character-string's limit); readers join them without a separator.
QStringList DkimRecordStrings(const QString& text);

// The strings as a DNS zone file or a provider's form takes them: each in double quotes,
// separated by a space.
QString QuotedDkimRecord(const QString& text);

// What a DKIM record says, read from the joined TXT strings.
struct DkimRecordValue {
    bool valid = false;   // v=DKIM1 (or no v=) and a p= tag
    DkimAlgorithm algorithm = DkimAlgorithm::Rsa;
    QString publicKey;    // without spaces; empty: the key was revoked
};
DkimRecordValue ParseDkimRecord(const QString& text);

// ---- Signing ----

// The header fields every signature covers, in this order, each as often as it is there.
QStringList DkimSignedFields();
// Those named once more than they are there, so none of them can be added on the way
// without breaking the signature: the sender, the subject and the list fields that
// unsubscribing relies on.
QStringList DkimOversignedFields();

// Signs messages with one or more keys of one domain: each key adds its DKIM-Signature
// field, the first key's first. Made on any thread; sign() may be called from several
// threads at once.
class DkimSigner {
public:
    // Throws MailError when the library cannot sign with the keys' algorithms or a key is
    // not one (the text never shows the key).
    explicit DkimSigner(QList<DkimKey> keys);
    ~DkimSigner();
    DkimSigner(const DkimSigner&) = delete;
    DkimSigner& operator=(const DkimSigner&) = delete;

    const QString& domain() const { return domain_; }
    QStringList selectors() const;

    // The message (CR LF line ends, as it goes into DATA) with the signature fields before
    // its first field. Throws MailError with the library's reason.
    QByteArray sign(const QByteArray& message) const;

private:
    struct Library;
    std::unique_ptr<Library> library_;
    // At most this many signatures at once: each reads its key anew through OpenSSL 3.0's
    // decoders, whose shared locks make more threads than two sign fewer messages a second
    // than two do.
    static constexpr int kAtOnce = 2;
    mutable std::counting_semaphore<kAtOnce> slots_{kAtOnce};
    QList<DkimKey> keys_;
    QString domain_;
};

}  // namespace yorukana
