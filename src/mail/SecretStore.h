#pragma once
// Where passwords live. On a desktop with a secret service (GNOME Keyring, KWallet) the
// password goes there and the stored value is only a marker of its entry
// ("keyring:1:ID"). Without one (a server, a shell over ssh, CI) the stored value is the
// password sealed with AES-256-GCM under a random key of this user, kept in a file of
// mode 0600 in the configuration folder ("sealed:1:BASE64"). Either way a copy of the
// store alone, such as a backup, carries no usable password.
//
// YORUKANA_SECRET_STORE=keyring or =sealed forces the choice; otherwise the keyring is
// used when the session bus answers and a secret service is on it. The choice is told
// once on standard error.

#include "mail/MailError.h"

#include <QString>

namespace yorukana {

enum class SecretBackend { Keyring, Sealed };

// The store chosen for this process (decided on first use).
SecretBackend ActiveSecretBackend();

// The value to store for `secret` under `purpose` (a short name such as "smtp"): a
// keyring marker or a sealed value; the empty secret gives the empty value. A keyring
// that refuses the write falls back to the sealed form. The value stored before keeps
// its keyring entry: the caller forgets it (ForgetSecret) once the new value is safely
// stored, and forgets the new one instead when storing it failed.
QString ProtectSecret(const QString& secret, const QString& purpose);

// The stored value itself when it already holds `secret` in a protected form (a save that
// changed nothing keeps its keyring entry or sealed value); otherwise ProtectSecret.
QString ProtectChangedSecret(const QString& secret, const QString& stored, const QString& purpose);

// The clear secret of a stored value. A value in neither protected form is a clear
// password from an older store and comes back as it is. Throws SecretError when a
// protected value cannot be opened (another user's key, a keyring that is not there).
QString RevealSecret(const QString& stored);

// Removes the keyring entry a stored value points to (nothing for other values). Never
// throws: an entry left behind holds a password no longer in use.
void ForgetSecret(const QString& stored) noexcept;

// True for a keyring marker or a sealed value.
bool IsProtectedSecret(const QString& stored);

class SecretError : public MailError {
public:
    explicit SecretError(const QString& message) : MailError(message) {}
};

}  // namespace yorukana
