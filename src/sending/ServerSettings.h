#pragma once
// The SMTP and POP settings of all sending: the two CommonTBL rows with key1 = 100
// (key2 1 the SMTP server, key2 2 the POP server of "POP before SMTP"), and how they
// become the mail clients' options. Passwords are kept in str3 only in a protected form
// (mail/SecretStore.h); a clear value from an older store is still read, and written
// back protected at the next save.

#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "store/Backup.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace yorukana {

// "1 分", "1 時間" and "1 日あたりの最大送信数": how many recipients may be handed to the
// server within any minute, hour and day (a sliding window each, so a run that starts at
// 23:59 cannot send a day's worth twice); 0 for no limit. Providers count recipients,
// not messages, so a group message of 51 addresses counts 51.
struct SendCaps {
    int perMinute = 0;
    int perHour = 0;
    int perDay = 0;
    bool any() const { return perMinute > 0 || perHour > 0 || perDay > 0; }
    // The smallest limit set, 0 when none is: no message may carry more recipients.
    int smallest() const;
    bool operator==(const SendCaps&) const = default;
};

struct ServerSettings {
    QString smtpServer;
    int smtpPort = 0;
    bool smtpAuth = false;
    bool useSsl = false;  // takes effect only together with smtpAuth
    QString smtpUser;
    QString smtpPassword;
    bool popBeforeSmtp = false;
    QString popServer;
    int popPort = 0;
    QString popUser;
    QString popPassword;
    // Kept in a CommonTBL row of its own (kSendCapsKey); a store without it has no limits.
    SendCaps caps;
    // "同時接続数": how many connections personal and individual sending spread their
    // messages over, each logging in on its own. Kept in a CommonTBL row of its own
    // (kConnectionsKey); a store without it sends through one.
    int connections = 1;
    // Why a stored password could not be opened (its key is gone, it was sealed for
    // another user); the password above is then empty.
    QString smtpPasswordProblem;
    QString popPasswordProblem;
};

// The CommonTBL kind of the sending caps: key2 0, int1 per minute, int2 per hour, int3
// per day, 0 for none.
inline constexpr int kSendCapsKey = 105;

// The CommonTBL kind of "同時接続数": key2 0, int1 the number of connections.
inline constexpr int kConnectionsKey = 107;

// How many connections a send may hold at once. A relay gains little past a few (each
// connection is one more process of the server's), and providers refuse more from one
// client.
inline constexpr int kMaxConnections = 8;

// Which of the two rows exist; the save updates those and inserts the others.
struct ServerSettingsRows {
    bool smtp = false;
    bool pop = false;
};

// Reads the rows into `settings`: names, users, passwords and switches are cleared first,
// so a missing row leaves them empty or off; the ports keep their values. A password that
// cannot be opened is left empty and its reason added to `problems`.
ServerSettingsRows LoadServerSettings(ServerSettings& settings, QStringList* problems = nullptr);

// The caps alone, as LoadServerSettings reads them.
SendCaps LoadSendCaps();

// "同時接続数" alone, as LoadServerSettings reads it: 1 without a row, and for a stored
// value outside 1..kMaxConnections.
int LoadConnectionCount();

// Why these settings cannot log in as they are: the problem of a stored password they
// would use (SMTP with authentication, POP before SMTP) but that could not be opened.
// Empty when there is none. Sending and the test send refuse with it, before anything
// is recorded or connected, rather than log in with an empty password.
QString PasswordProblem(const ServerSettings& settings);

// The port taken when none is stored and none is given: submission, which takes mail from
// a user who logs in, where many Japanese providers block port 25 for mail from outside
// their own network.
inline constexpr int kDefaultSmtpPort = 587;
inline constexpr int kDefaultPopPort = 110;

// What the settings cannot be saved or used with, beyond the dialog's empty-field checks:
// a port outside 1..65535, or a user name or password with a character its server's login
// cannot carry (mail/Credentials.h), a negative cap. Only what is in use is checked: the SMTP login with
// authentication, the POP port and login with POP before SMTP. The message never shows a
// password. The number of connections must be 1..kMaxConnections.
enum class ServerField { SmtpPort, SmtpUser, SmtpPassword, PopPort, PopUser, PopPassword, SendCaps, Connections };
struct ServerSettingsProblem {
    ServerField field;
    QString message;
};
std::optional<ServerSettingsProblem> CheckServerSettings(const ServerSettings& settings);

// Writes both rows, the caps and the connections in one transaction (StoreError, all rolled back, when a statement
// fails; Error with CheckServerSettings' message before anything is written). Passwords
// go through the secret store first; an unchanged password keeps its stored value. A
// replaced keyring entry is removed only once the transaction has committed, and the
// entries written for a save that failed are removed again, so the rows never point to
// an entry that is gone.
void SaveServerSettings(const ServerSettings& settings, const ServerSettingsRows& rows);

// The well-known port of SMTP over TLS from the first byte.
inline constexpr int kSmtpsPort = 465;

// The SMTP client's options for these settings: TLS from the first byte on port 465;
// elsewhere STARTTLS when authentication and SSL are both ticked, else plain. The user
// name and password only with authentication.
SmtpOptions SmtpOptionsFor(const ServerSettings& settings, const SmtpTimeouts& timeouts);

Pop3Options Pop3OptionsFor(const ServerSettings& settings, int timeoutMs);

// Every password the store holds in the clear (the SMTP and POP rows, the mailbox of the
// scan: a backup of the original program, or of a store older than protected passwords)
// goes into the secret store (mail/SecretStore.h) and its row takes the protected value.
// Returns the values written, for the caller to forget should its transaction fail.
QStringList ProtectClearPasswords();

// RestoreBackup with the passwords of the restored rows protected inside its transaction,
// so that neither the store nor any later backup carries them in the clear. The keyring
// entries made for a restore that fails are removed again.
RestoreOutcome RestoreBackupProtectingPasswords(const QString& path, const BackupProgress& progress = {});

}  // namespace yorukana
