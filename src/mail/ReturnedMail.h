#pragma once
// What comes back to a sender's address: delivery status notifications (RFC 3464), the
// bounces some servers write without one, and plain mails such as a request to be taken
// off a list. Only what a mailbox scan needs is read: who failed for good, which message
// they failed on, and a mail's sender and subject.
//
// Everything here comes from outside and may be hostile or broken: sizes, depth and counts
// are bounded, and a mail that cannot be read ends in a ReturnedMailError saying why
// (one line for a log), never in a half-read result.

#include "platform/Error.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace yorukana {

class ReturnedMailError : public Error {
public:
    using Error::Error;
};

// A recipient the receiving side gave up on for good: "Action: failed" with a 5.x.x
// status, or a recipient named by X-Failed-Recipients (which carries no status).
struct HardBounce {
    QString address;
    QString status;      // "5.1.1"; empty for X-Failed-Recipients
    QString diagnostic;  // the remote server's words, for the log; may be empty
};

struct ReturnedMail {
    QString sender;   // the From mailbox, without display name or brackets
    QString subject;  // encoded words decoded
    QStringList recipients;  // the To and Cc mailboxes, without display names or brackets
    // A delivery report or an X-Failed-Recipients bounce. A report whose recipients were
    // all delayed or failed only for now is one with no hard bounces.
    bool isBounce = false;
    QList<HardBounce> hardBounces;
    // Written by a program, not by a person: Auto-Submitted other than "no", a vacation
    // program's fields, "自動応答" and the like in the subject. Every real delivery report
    // says so too; it stays a bounce all the same.
    bool automatic = false;
    // From the headers of the original message the bounce returns: what ties it to the
    // issue and the list it was sent for. Empty when the bounce does not return them.
    QString originalMessageId;  // with its angle brackets, as written
    QString originalListId;     // the part in angle brackets, without them
};

// Mails larger than this are refused unread: no bounce or request is that large.
constexpr qsizetype kMaxReturnedMailBytes = 16 * 1024 * 1024;

ReturnedMail ReadReturnedMail(QByteArrayView message);

}  // namespace yorukana
