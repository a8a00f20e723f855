#pragma once
// How a member of a magazine stops it: the List-Id and List-Unsubscribe fields of every
// message, the token that names the member in them, and the text that replaces
// "[unsubscribe]" in the body.
//
// List-Id is the magazine's name and <MAGAZINE.STORE-ID.list.DOMAIN>, DOMAIN the
// magazine address's: the store id keeps two publishers on one mail domain, or two stores
// that both have a magazine 1, apart. List-Unsubscribe names the magazine's address with
// the subject "unsubscribe TOKEN"; a message to one member names that member by the token,
// a group message names nobody and carries no token (the request's sender is the member).
// With the magazine's unsubscribe URL set, a message to one member also carries the URL
// with "{token}" replaced and asks for one-click unsubscribing (RFC 8058).
//
// A token is "MAGAZINE-MEMBER-HMAC": the HMAC-SHA256 (first 128 bits, hex) under the
// store's key of the store id, the magazine and member numbers and the address in lower
// case. Member numbers are given out again after a deletion; the address in the HMAC keeps
// an old token from naming the member who has the number now.

#include "mail/MailMessage.h"
#include "sending/SendBatches.h"
#include "store/StoreIdentity.h"

#include <QString>

#include <optional>

namespace yorukana {

inline const QString kUnsubscribePlaceholder = QStringLiteral("[unsubscribe]");

QString UnsubscribeToken(const StoreIdentity& identity, int magIdx, int userIdx, const QString& address);

// The magazine and member numbers a token carries; nullopt for text of another form.
struct TokenMember {
    int magIdx = 0;
    int userIdx = 0;
};
std::optional<TokenMember> ParseUnsubscribeToken(const QString& token);

// True when the token is the one this store makes for that member at that address.
bool IsUnsubscribeTokenOf(const QString& token, const StoreIdentity& identity, int magIdx, int userIdx,
                          const QString& address);

// The magazine and store a List-Id's "MAGAZINE.STORE-ID.list.DOMAIN" names; nullopt for
// one of another form.
struct ListIdOrigin {
    int magIdx = 0;
    QString storeId;
};
std::optional<ListIdOrigin> ParseListId(const QString& id);

// What the Message-ID of every message of an issue starts with ("m1.i12"), so that a
// bounce quoting it names the issue; and back from a Message-ID ("<m1.i12.RANDOM@domain>").
struct IssueTag {
    int magIdx = 0;
    int magCnt = 0;
};
QString IssueMessageIdTag(int magIdx, int magCnt);
std::optional<IssueTag> ParseIssueMessageId(const QString& messageId);

// What a magazine's messages need for their list fields, read once per send.
struct UnsubscribeSetup {
    int magIdx = 0;
    QString magazineName;
    QString address;  // the magazine's (From) address
    QString url;      // empty for none
    StoreIdentity identity;
};

// Reads the magazine and the store's identity (made when the store has none yet).
// Throws StoreError when the magazine is gone.
UnsubscribeSetup LoadUnsubscribeSetup(int magIdx);

// What one message carries: its list fields, the text of "[unsubscribe]", and where the
// HTML part's unsubscribe link leads: the URL with the member's token when the magazine
// has one, else the mailto of List-Unsubscribe. A group message names no member: its
// text asks for a mail to the magazine's address, whose sender is the member.
struct MessageUnsubscribe {
    ListFields fields;
    QString text;
    QString link;
};

// For the message to one member, or with member null for a group message.
MessageUnsubscribe UnsubscribeFor(const UnsubscribeSetup& setup, const Recipient* member);

}  // namespace yorukana
