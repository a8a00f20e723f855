/*
 * Writes messages to temporary files, has one Python process check them all and turns its JSON
 * answer into verdicts. The outer list follows the order of the messages given, the inner one the
 * order of the script's signatures. The last function supplies the other half of such a test, the
 * key records that the name server has to serve.
 */
#include "support/DkimVerifier.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace yorukana::test {

QList<QList<DkimVerdict>> VerifyDkim(const QList<QByteArray>& messages, const QHostAddress& nameserver)
{
    // With nothing to check, Python is not started at all.
    if (messages.isEmpty())
        return {};
    QTemporaryDir dir;
    QStringList arguments{QStringLiteral(YORUKANA_SOURCE_DIR "/tests/tools/verify_dkim.py"), nameserver.toString()};
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QString path = dir.path() + u"/signed" + QString::number(i) + u".eml";
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(messages[i]) != messages[i].size())
            throw std::runtime_error("cannot write a message to verify");
        // Closing flushes the buffered bytes; the script is another process and would otherwise
        // find a short file.
        f.close();
        arguments << path;
    }
    QProcess p;
    p.start(u"/usr/bin/python3"_qs, arguments);
    p.waitForFinished(120000);
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    // One array element per message is required, so a caller may use a message's index to find its
    // verdicts. A message without signatures still needs its element and gets an empty list.
    if (p.exitCode() != 0 || !doc.isArray() || doc.array().size() != messages.size())
        throw std::runtime_error("verify_dkim.py failed: " + p.readAllStandardError().toStdString());
    QList<QList<DkimVerdict>> all;
    for (const QJsonValue& message : doc.array()) {
        QList<DkimVerdict> verdicts;
        for (const QJsonValue& s : message.toObject()[u"signatures"].toArray()) {
            const QJsonObject o = s.toObject();
            DkimVerdict v;
            // A key absent from the JSON reads as false or as an empty string, so a verdict
            // without "ok" counts as failed.
            v.ok = o[u"ok"].toBool();
            v.domain = o[u"d"].toString();
            v.selector = o[u"s"].toString();
            v.algorithm = o[u"a"].toString();
            v.canonicalization = o[u"c"].toString();
            for (const QJsonValue& h : o[u"h"].toArray())
                v.fields << h.toString();
            verdicts << v;
        }
        all << verdicts;
    }
    return all;
}

QList<DnsRecords::Text> DkimTextRecords(const DkimKeySet& set)
{
    QList<DnsRecords::Text> texts;
    for (const DkimKeyRecord& r : set.records)
        texts.append({r.recordName(set.domain), DkimRecordStrings(r.recordText()).join(u',')});
    return texts;
}

}  // namespace yorukana::test
