#pragma once
// The one builder of every message that leaves the program: From, To, Subject, Date,
// Message-ID, MIME-Version and a text/plain body in Base64 lines, or, with an HTML part
// set, multipart/alternative of the text part and then the HTML part (readers that show
// one of them show the last they can: the HTML). A message goes as
// ISO-2022-JP unless its subject, body, HTML part or display names hold a character
// ISO-2022-JP itself does not carry (mail/jconvert.h, Iso2022jpFit): 機種依存文字 such as
// ① and 髙, which only some readers decode, and characters CP932 has no form for (𠮷,
// emoji, Hangul). With the UTF-8 choice on, such a message goes as UTF-8 as a whole; with
// it off, as ISO-2022-JP with the 機種依存文字 in CP932's rows and "?" for the others.
// Both parts of a multipart message go in that one charset: some readers decode the HTML
// part with the text part's charset whatever it says. Each part is encoded
// once for a charset, on first need, so a sender that changes only the body or the To field
// between messages pays for those alone. There is never a Bcc field: blind-copy recipients
// exist only in the envelope.

#include "mail/jconvert.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace yorukana {

struct MailAddress {
    QString name;     // display name; empty for none
    QString address;  // empty: the name alone, written as a group with no members ("name :;")
};

// The fields a mailing list's messages carry (RFC 2919, 2369, 8058). Each value is
// checked when set: the id and the URIs go into the header as they are.
struct ListFields {
    QString name;             // List-Id's display name; may be empty
    QString id;               // List-Id's "label.domain" (letters, digits, ".", "-", "_"); empty: no List-Id
    QStringList unsubscribe;  // List-Unsubscribe's URIs in order (printable ASCII, no "<" or ">"); none: no field
    bool oneClick = false;    // adds "List-Unsubscribe-Post: List-Unsubscribe=One-Click"
    bool operator==(const ListFields&) const = default;
};

enum class MailCharset { Iso2022jp, Utf8 };

// The largest message the program sends: a relay refuses far smaller ones more often than
// not, and nothing a publisher writes comes near it.
inline constexpr qsizetype kMaxMessageBytes = 4 * 1024 * 1024;

class MailMessage {
public:
    // On by default. Decides only what a message ISO-2022-JP does not carry goes as.
    void setUtf8WhenNeeded(bool on) { utf8WhenNeeded_ = on; }

    // Each throws MailError when a name holds a control character or an address is no
    // plain mailbox (mail/Mailbox.h); a line break in a name or subject becomes a space.
    void setFrom(const MailAddress& from);
    void setTo(const QList<MailAddress>& to);  // none: no To field
    void setSubject(const QString& subject);
    void setBody(const QString& body);
    // The HTML part, a whole document; empty for none (text/plain alone). The builder
    // takes it as text: what it says is the caller's.
    void setHtml(const QString& html);
    // Throws MailError for an id or URI that could break its field.
    void setListFields(const ListFields& fields);
    // What every Message-ID starts with, before its random part ("m1.i12" gives
    // "<m1.i12.RANDOM@domain>"): what comes back quoting the message can be tied to where
    // it came from. Dot-atom text (RFC 5322); empty for none. Throws MailError otherwise.
    void setMessageIdTag(const QString& tag);

    const QString& fromAddress() const { return from_.address; }

    // What the message goes as with the parts set now.
    MailCharset charset() const;
    // How much of its parts' text ISO-2022-JP carries: the least of them.
    Iso2022jpFit fit() const;

    // The message as it goes into DATA, with CR LF line ends. Every call makes a new
    // Message-ID (and, with an HTML part, a new boundary); `date` is the moment of
    // sending. Throws MailError when the message would pass kMaxMessageBytes.
    QByteArray bytes(const QDateTime& date = QDateTime::currentDateTime()) const;

    // The size of the HTML part in the charset chosen now, before Base64: what readers
    // that clip long HTML count. 0 without an HTML part.
    qsizetype htmlPartSize() const;

private:
    // How much of a part ISO-2022-JP carries, and its encoded form in each charset, made
    // on first need.
    struct Forms {
        Iso2022jpFit fit = Iso2022jpFit::Carried;
        mutable std::array<std::optional<QByteArray>, 2> encoded;  // by MailCharset
        void reset(Iso2022jpFit f)
        {
            fit = f;
            encoded = {};
        }
    };
    const QByteArray& htmlPart(MailCharset charset) const;
    template <typename Encode>
    const QByteArray& form(const Forms& forms, MailCharset charset, Encode encode) const;

    MailAddress from_;
    Forms fromForms_;
    QList<MailAddress> to_;
    Forms toForms_;
    QString subject_;
    Forms subjectForms_;
    QString body_;
    Forms bodyForms_;
    QString html_;
    Forms htmlForms_;
    ListFields list_;
    Forms listForms_;
    QString messageIdTag_;
    bool utf8WhenNeeded_ = true;
};

// A display name and address as a From or To field holds it: a name with encoded words
// bare, any other name as a quoted string, the address in angle brackets. A name without
// an address is a group with no members ("name :;", as "undisclosed-recipients:;"). Folded
// so that no line passes 75 characters where it can be (mail/jconvert.h,
// EncodeDisplayName), counting `lineUsed` characters before it on its line.
QByteArray FormatAddress(const MailAddress& address, MailCharset charset = MailCharset::Iso2022jp,
                         qsizetype lineUsed = 0);

// RFC 5322 date with the moment's own zone: "Tue, 15 Dec 2026 09:06:48 +0900".
QByteArray MessageDate(const QDateTime& moment);

// "<random@domain>": 128 random bits at the sender's domain, so receivers see an ID
// that belongs to the sender rather than to a machine name. With a tag (dot-atom text,
// checked by the caller): "<tag.random@domain>".
QByteArray NewMessageId(const QString& senderAddress, const QString& tag = {});

}  // namespace yorukana
