#pragma once
// The one builder of every message that leaves the program: From, To, Subject, Date,
// Message-ID, MIME-Version and a text/plain ISO-2022-JP body in Base64 lines. The fixed
// parts are encoded once when set, so a sender that changes only the body or the To
// field between messages pays for those alone. There is never a Bcc field: blind-copy
// recipients exist only in the envelope.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace yorukana {

struct MailAddress {
    QString name;     // display name; empty for none
    QString address;  // empty for a display-only entry ("name <>")
};

class MailMessage {
public:
    // Each throws MailError when a name holds a control character or an address is no
    // plain mailbox (mail/Mailbox.h); a line break in a name or subject becomes a space.
    void setFrom(const MailAddress& from);
    void setTo(const QList<MailAddress>& to);  // none: no To field
    void setSubject(const QString& subject);
    void setBody(const QString& body);

    const QString& fromAddress() const { return fromAddress_; }

    // The message as it goes into DATA, with CR LF line ends. Every call makes a new
    // Message-ID; `date` is the moment of sending.
    QByteArray bytes(const QDateTime& date = QDateTime::currentDateTime()) const;

private:
    QByteArray from_;
    QString fromAddress_;
    QByteArray to_;
    QByteArray subject_;
    QByteArray body_;
};

// A display name and address as a From or To field holds it: a name with encoded words
// bare, any other name as a quoted string, the address in angle brackets.
QByteArray FormatAddress(const MailAddress& address);

// RFC 5322 date with the moment's own zone: "Tue, 15 Dec 2026 09:06:48 +0900".
QByteArray MessageDate(const QDateTime& moment);

// "<random@domain>": 128 random bits at the sender's domain, so receivers see an ID
// that belongs to the sender rather than to a machine name.
QByteArray NewMessageId(const QString& senderAddress);

}  // namespace yorukana
