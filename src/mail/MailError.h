#pragma once
// A mail conversation that failed: the connection, the TLS handshake, a login or a
// transaction. The text is the server's reply where there is one, so the user sees what
// the server said; the kind tells a caller whether the server answered at all.

#include "platform/Error.h"

namespace yorukana {

enum class MailFailure {
    Other,           // refused before the wire, TLS, a reply that breaks the protocol
    Reply,           // the server answered no; replyCode() holds its code
    TimedOut,        // no answer within the time-out; the connection is closed
    ConnectionLost,  // the server closed the connection
    Stopped,         // the caller asked to stop while it waited; the connection is closed
};

class MailError : public Error {
public:
    explicit MailError(const QString& message, MailFailure failure = MailFailure::Other, int replyCode = 0)
        : Error(message), failure_(failure), replyCode_(replyCode) {}
    MailFailure failure() const { return failure_; }
    int replyCode() const { return replyCode_; }

private:
    MailFailure failure_;
    int replyCode_;
};

}  // namespace yorukana
