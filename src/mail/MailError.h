#pragma once
// A mail conversation that failed: the connection, the TLS handshake, a login or a
// transaction. The text is the server's reply where there is one, so the user sees what
// the server said.

#include "platform/Error.h"

namespace yorukana {

class MailError : public Error {
public:
    explicit MailError(const QString& message) : Error(message) {}
};

}  // namespace yorukana
