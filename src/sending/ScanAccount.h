#pragma once
// The mailbox that returned mail comes back to (bounces, requests to stop), read by the
// mailbox scan. It is a settings row of its own (CommonTBL kind 106, key2 0: int1 port,
// int2 1 for a secured connection, int3 the bounce limit, str1 server, str2 user, str3 the
// password in its protected form), apart from the POP server of "POP before SMTP": that
// row is cleared whenever POP before SMTP is off, and many publishers read returned mail
// from a mailbox they never log in to before sending.

#include "mail/Pop3Client.h"

#include <QString>

#include <optional>

namespace yorukana {

inline constexpr int kScanAccountKey = 106;

// Hard bounces, each of a different issue, after which a member is paused.
inline constexpr int kDefaultBounceLimit = 3;

struct ScanAccount {
    QString server;
    int port = 110;
    // Port 995 is TLS from the first byte; on any other port, STLS before the login.
    bool secure = false;
    QString user;
    QString password;
    int bounceLimit = kDefaultBounceLimit;
    // Why the stored password could not be opened; the password is then empty.
    QString passwordProblem;

    bool configured() const { return !server.isEmpty() && !user.isEmpty(); }
};

// The stored account; a store without one gives the defaults (nothing configured).
ScanAccount LoadScanAccount();

// What the account cannot be saved or used with: a port outside 1..65535, a bounce limit
// below 1, a user name or password POP3 cannot carry. The message never shows a password.
std::optional<QString> ScanAccountProblem(const ScanAccount& account);

// Writes the row (Error with ScanAccountProblem's message before anything is written). An
// unchanged password keeps its stored value; a replaced keyring entry is removed once the
// row is written, and the new one again when writing failed.
void SaveScanAccount(const ScanAccount& account);

Pop3Options Pop3OptionsFor(const ScanAccount& account, int timeoutMs);

}  // namespace yorukana
