#pragma once
// What makes this store's mail its own: a store id, random and made once, that tells two
// publishers' lists apart in List-Id even on one mail domain, and the key under which
// unsubscribe tokens are made, so that nobody outside can make a token that pauses a
// member. Both live in a CommonTBL row, made on first need (the first send or dry run) and
// carried by every backup after.
//
// The key is kept in the store, not with the passwords (mail/SecretStore.h): a token
// must still be recognised after the store moves to another computer or comes back from
// a backup, and whoever holds the store or a backup holds every member's address already,
// which is all a token protects. It is never shown, logged or put in a message.

#include <QByteArray>
#include <QString>

namespace yorukana {

struct StoreIdentity {
    QString id;      // 16 lower-case hex digits
    QByteArray key;  // 32 bytes
};

// The store's identity, made and stored when it has none yet.
StoreIdentity ReadStoreIdentity();

}  // namespace yorukana
