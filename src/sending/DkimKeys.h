#pragma once
// The DKIM keys the program signs with, one set per From domain at a time (magazines
// sharing a domain share it), kept in the table DkimKey. A key's whole life:
//
//   made (waiting)  -> its record is published in DNS -> used: it signs the domain's mail
//                   -> replaced by a newer set: retired, its record still needed for a few
//                      days (mail already sent is checked against it) -> removed.
//
// A set does not sign until it is used, and using it is refused while the DNS does not
// answer with its keys, so a rotation never sends a message a receiver cannot verify. An
// Ed25519 set carries an RSA key beside it under a selector of its own, and a message gets
// both signatures (RFC 8463): receivers that do not know Ed25519 check the RSA one.
//
// Private keys are secrets kept like the passwords (mail/SecretStore.h): the table holds
// only the keyring's marker or the sealed value, so a backup carries them sealed. Export
// and import move them to another computer in a file readable by its owner alone.

#include "mail/DkimSigner.h"
#include "mail/SenderDomainCheck.h"
#include "platform/BackgroundJob.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace yorukana {

// What a set does now; the numbers are DkimKey.State.
enum class DkimKeyState { Waiting = 0, Signing = 1, Retired = 2 };

// How long a retired set's records should stay in DNS: mail sent with it may wait in
// queues and be checked again (a forward, a re-verification) for some days.
inline constexpr int kRetiredRecordDays = 7;

struct DkimKeyRecord {
    QString selector;
    DkimAlgorithm algorithm = DkimAlgorithm::Rsa;
    QString publicKey;  // p=
    QString stored;     // the protected private key as the table holds it
    QString recordName(const QString& domain) const { return DkimRecordName(selector, domain); }
    QString recordText() const { return DkimRecordText(algorithm, publicKey); }
    DkimPublication publication() const { return {selector, algorithm, publicKey}; }
};

struct DkimKeySet {
    QString domain;
    QString name;  // the selector the publisher named (the Ed25519 key's; its RSA key is name + "-rsa")
    DkimAlgorithm algorithm = DkimAlgorithm::Rsa;
    DkimKeyState state = DkimKeyState::Waiting;
    QDateTime created;
    QDateTime retired;  // invalid unless retired
    QList<DkimKeyRecord> records;  // RSA: one; Ed25519: the Ed25519 key, then its RSA key

    QList<DkimPublication> publications() const;
    // A retired set whose records are still needed at that moment.
    bool stillNeeded(const QDateTime& now = QDateTime::currentDateTime()) const;
};

// The state in words: "署名中", "DNS の登録待ち", "旧鍵: DNS のレコードはあと数日必要です", "旧鍵: DNS から削除できます".
QString DkimStateText(const DkimKeySet& set, const QDateTime& now = QDateTime::currentDateTime());

// The domain of an address, lower case; empty when it has none.
QString DkimDomainOf(const QString& address);

// Throws Error unless the text is a domain name a key can be made for.
QString CheckedDkimDomain(const QString& domain);

// The sets of a domain (every domain when empty), by domain, then oldest first.
QList<DkimKeySet> LoadDkimKeys(const QString& domain = {});

// The set that signs the domain's mail, if there is one.
std::optional<DkimKeySet> SigningDkimKeys(const QString& domain);

// A selector for a new set of the domain: "yk" and today's date, with "-2", "-3" ... when
// taken.
QString DefaultDkimSelector(const QString& domain, const QDate& today = QDate::currentDate());

// Makes a set (RSA 2048, or Ed25519 with its RSA key) and stores it waiting. An empty
// selector takes DefaultDkimSelector. Throws Error for a selector that is no DNS label or
// is taken, or when the secret store refuses.
DkimKeySet CreateDkimKeys(const QString& domain, const QString& selector, DkimAlgorithm algorithm);

// The lines that tell where to publish a set: for each record its name and its TXT value
// as quoted strings of at most 255 bytes.
QStringList DkimPublishLines(const DkimKeySet& set);

// What `use` did: the set that signed before (now retired), if any.
struct DkimUseOutcome {
    std::optional<DkimKeySet> retired;
    bool alreadySigning = false;
};

// Makes the named set sign the domain's mail, retiring the one that signed. Refused
// (Error, with each record's state and the record to publish) unless the DNS answers with
// every key of the set, or when its private keys cannot be read.
DkimUseOutcome UseDkimKeys(const QString& domain, const QString& name,
                           const DnsCheckOptions& options = DnsCheckOptions::fromEnvironment());

// Removes the named set and its keyring entries. Throws Error when there is none.
void RemoveDkimKeys(const QString& domain, const QString& name);

// The question a removal needs, or empty text when it needs none (a waiting set, a
// retired one past its days).
QString DkimRemovalQuestion(const DkimKeySet& set);

// Writes every set of the domain with its private keys, in the clear, to a file readable
// by its owner alone (mode 0600). Throws Error or FileError. Returns the sets written.
int ExportDkimKeys(const QString& domain, const QString& path);

// What an import did.
struct DkimImportOutcome {
    int added = 0;
    int alreadyThere = 0;
    // A signing set of the file that waits because the store has one signing already.
    QString waitingInstead;
    bool fileOthersMayRead = false;
};

// Takes the sets of an export file of that domain into the store, each key checked against
// its public half. A set of the file that signed signs here too unless the domain has a
// signing set already. Refused for a file of another domain, a selector taken by another
// key, or text that is no such file.
DkimImportOutcome ImportDkimKeys(const QString& domain, const QString& path);

// The warning an export and an import print: the file holds the private keys unprotected.
QString DkimKeyFileWarning(const QString& path);

// The signer of the mail from that address: null when its domain has no signing set.
// Throws Error saying which key cannot be read and why (its keyring entry or sealing key is
// missing, it was sealed for another user) and what to do; the caller refuses to send.
std::shared_ptr<const DkimSigner> DkimSignerFor(const QString& fromAddress);

// Why the mail from that address cannot be signed: DkimSignerFor's text, or empty.
QString DkimSigningProblem(const QString& fromAddress);

// The same for the From address of a magazine; empty for a magazine that is gone.
QString MagazineSigningProblem(int magIdx);

// The records the signing set of the address's domain relies on; none without one.
QList<DkimPublication> DkimPublicationsFor(const QString& fromAddress);

// The From domain check (mail/SenderDomainCheck.h) with the signing set's records.
SenderDomainReport CheckSendingDomain(const QString& fromAddress, const QString& smtpHost,
                                      const DnsCheckOptions& options = DnsCheckOptions::fromEnvironment());

// What a send's confirmation says of the From domain: the check's warnings, nothing when
// it found nothing or the DNS did not answer (the send goes on either way).
QStringList SendingDomainWarnings(int magIdx, const QString& smtpHost);

// Looks the domain's records up, or uses a set (which looks them up first), off the
// window's thread.
// For the window: DNS lookups wait seconds when a server is slow.
class DkimDnsJob : public BackgroundJob {
    Q_OBJECT
public:
    // Only a check: the records of every set.
    DkimDnsJob(QString domain, QList<DkimPublication> records, QObject* parent = nullptr);
    // Uses the set named, when its records answer.
    DkimDnsJob(QString domain, QString useSet, QObject* parent = nullptr);
    void start();

Q_SIGNALS:
    void checked(const QList<yorukana::DkimDnsResult>& results);
    // The set now signs (ok), or why not.
    void used(bool ok, const QString& text);

private:
    QString domain_;
    QList<DkimPublication> records_;
    QString useSet_;
};

}  // namespace yorukana
