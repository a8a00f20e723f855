#pragma once
// Reading header fields and bodies back as the tests of the mail encoding need them: the
// lines of a folded field, and the texts of a built message cut into what a charset decoder
// is given (the bytes of each encoded word, of the body), so that decoders nobody here
// wrote read them: glibc's iconv, as mail readers built on it do, and Node's TextDecoder,
// the WHATWG decoder of browsers and Thunderbird.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace yorukana::test {

// The lines of a folded header field, without their CR LF.
inline QList<QByteArray> FieldLines(const QByteArray& field)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype end; (end = field.indexOf("\r\n", start)) >= 0; start = end + 2)
        lines.append(field.sliced(start, end - start));
    lines.append(field.sliced(start));
    return lines;
}

// The header lines of a message (up to the empty line), without their CR LF.
inline QList<QByteArray> HeaderLines(const QByteArray& raw)
{
    return FieldLines(raw.left(raw.indexOf("\r\n\r\n")));
}

// One piece of a text on the wire: ASCII as it stands, or bytes a charset decoder reads.
struct WirePiece {
    QByteArray charset;  // empty: `bytes` is ASCII text as it stands
    QByteArray bytes;
};
using WireText = QList<WirePiece>;

// A field's value unfolded (RFC 5322: each CR LF before white space removed), empty when
// the message has no such field.
inline QByteArray FieldValue(const QByteArray& raw, const QByteArray& name)
{
    const QByteArray header = "\r\n" + raw.left(raw.indexOf("\r\n\r\n") + 2);
    const QByteArray start = "\r\n" + name + ":";
    const qsizetype at = header.indexOf(start);
    if (at < 0)
        return {};
    qsizetype end = at + start.size();
    while ((end = header.indexOf("\r\n", end)) >= 0 && end + 2 < header.size()
           && (header[end + 2] == ' ' || header[end + 2] == '\t'))
        end += 2;
    return header.mid(at + start.size(), end - at - start.size()).replace("\r\n", "").trimmed();
}

// Text with RFC 2047 encoded words as a reader cuts it: each word's charset and decoded
// Base64, the white space between two adjacent words dropped, anything else as it stands.
inline WireText EncodedWordsOf(const QByteArray& value)
{
    static const QRegularExpression word(u"=\\?([^?]+)\\?[Bb]\\?([A-Za-z0-9+/=]*)\\?="_qs);
    WireText text;
    qsizetype at = 0;
    bool afterWord = false;
    const QString s = QString::fromLatin1(value);
    for (const QRegularExpressionMatch& m : word.globalMatch(s)) {
        const QByteArray between = value.mid(at, m.capturedStart() - at);
        if (!(afterWord && between.trimmed().isEmpty()) && !between.isEmpty())
            text.append({{}, between});
        text.append({m.captured(1).toLatin1().toLower(), QByteArray::fromBase64(m.captured(2).toLatin1())});
        at = m.capturedEnd();
        afterWord = true;
    }
    if (at < value.size())
        text.append({{}, value.mid(at)});
    return text;
}

// The display name of the first mailbox of an address field, or of its group: what stands
// before "<" or ":", unquoted when it is a quoted string.
inline WireText DisplayNameOf(const QByteArray& raw, const QByteArray& field)
{
    const QByteArray value = FieldValue(raw, field);
    qsizetype end = value.indexOf('<');
    if (end < 0)
        end = value.indexOf(":;");
    QByteArray name = value.left(end).trimmed();
    if (name.startsWith('"') && name.endsWith('"')) {
        QByteArray unquoted;
        for (qsizetype i = 1; i + 1 < name.size(); ++i)
            unquoted += name[i] == '\\' ? name[++i] : name[i];
        return {{{}, unquoted}};
    }
    return EncodedWordsOf(name);
}

// The body's bytes after Base64, in the charset Content-Type names.
inline WireText BodyOf(const QByteArray& raw)
{
    static const QRegularExpression charset(u"charset=\"?([A-Za-z0-9_-]+)"_qs);
    const QByteArray type = FieldValue(raw, "Content-Type");
    const QByteArray name = charset.match(QString::fromLatin1(type)).captured(1).toLatin1().toLower();
    const QByteArray body = raw.mid(raw.indexOf("\r\n\r\n") + 4);
    return {{name, QByteArray::fromBase64(QByteArray(body).replace("\r\n", ""))}};
}

// What a decoder gave back for bytes it refused.
inline const QString kRefused = u"«refused»"_qs;

// glibc's converter, as every reader built on iconv decodes: nothing replaced, a byte it
// cannot read refuses the whole piece.
inline QString DecodeWithGlibc(const QByteArray& charset, const QByteArray& bytes)
{
    const iconv_t cd = iconv_open("UTF-8", charset.toUpper().constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv has no " + charset.toStdString());
    QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* o = out.data();
    size_t outLeft = size_t(out.size());
    const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    const bool closed = rc != size_t(-1) && iconv(cd, nullptr, nullptr, &o, &outLeft) != size_t(-1);
    iconv_close(cd);
    if (!closed || inLeft != 0)
        return kRefused;
    out.truncate(o - out.data());
    return QString::fromUtf8(out);
}

enum class WireReader { Glibc, Node };

// Each text read by the reader, in order: its ASCII pieces as they stand, the others
// through the reader's decoder. Node reads every piece of the batch in one process
// (tests/tools/text_decoder.js, `new TextDecoder(charset, {fatal: true})`).
inline QStringList ReadWireTexts(const QList<WireText>& texts, WireReader reader)
{
    QStringList decoded;
    if (reader == WireReader::Node) {
        QJsonArray pieces;
        for (const WireText& text : texts)
            for (const WirePiece& piece : text)
                if (!piece.charset.isEmpty())
                    pieces.append(QJsonObject{{u"charset"_qs, QString::fromLatin1(piece.charset)},
                                              {u"base64"_qs, QString::fromLatin1(piece.bytes.toBase64())}});
        QProcess node;
        node.start(u"/usr/bin/node"_qs, {QStringLiteral(YORUKANA_SOURCE_DIR "/tests/tools/text_decoder.js")});
        if (!node.waitForStarted())
            throw std::runtime_error("node does not start (package nodejs)");
        node.write(QJsonDocument(pieces).toJson(QJsonDocument::Compact));
        node.closeWriteChannel();
        node.waitForFinished(60000);
        const QJsonArray answers = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
        if (node.exitCode() != 0 || answers.size() != pieces.size())
            throw std::runtime_error("text_decoder.js failed: " + node.readAllStandardError().toStdString());
        qsizetype next = 0;
        for (const WireText& text : texts) {
            QString s;
            for (const WirePiece& piece : text) {
                if (piece.charset.isEmpty()) {
                    s += QString::fromLatin1(piece.bytes);
                    continue;
                }
                const QJsonObject answer = answers[next++].toObject();
                s += answer.contains(u"text"_qs) ? answer[u"text"_qs].toString() : kRefused;
            }
            decoded << s;
        }
        return decoded;
    }
    for (const WireText& text : texts) {
        QString s;
        for (const WirePiece& piece : text)
            s += piece.charset.isEmpty() ? QString::fromLatin1(piece.bytes) : DecodeWithGlibc(piece.charset, piece.bytes);
        decoded << s;
    }
    return decoded;
}

}  // namespace yorukana::test
