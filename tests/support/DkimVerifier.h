#pragma once
// DKIM signatures checked by a verifier nobody here wrote: dkimpy (python3-dkim, with
// PyNaCl for Ed25519) through tests/tools/verify_dkim.py, the public keys looked up at a
// DNS server of the test's own (a DnsTestServer), as a receiving server looks them up.

#include "sending/DkimKeys.h"
#include "support/DnsServer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

namespace yorukana::test {

struct DkimVerdict {
    bool ok = false;
    QString domain;           // d=
    QString selector;         // s=
    QString algorithm;        // a=
    QString canonicalization; // c=
    QStringList fields;       // h=, lower case, in order
};

// Each message's signatures in the order they stand in it.
QList<QList<DkimVerdict>> VerifyDkim(const QList<QByteArray>& messages, const QHostAddress& nameserver);

// The TXT records that publish the set's keys, as a DnsTestServer serves them (the
// record's strings as DkimRecordStrings cuts them).
QList<DnsRecords::Text> DkimTextRecords(const DkimKeySet& set);

}  // namespace yorukana::test
