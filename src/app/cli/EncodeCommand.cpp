// encode: shows how a display name, a subject or a body travels, byte for byte, so that
// users can check a name or subject before an issue goes out.

#include "cli/Command.h"
#include "mail/jconvert.h"
#include "platform/Cp932.h"
#include "platform/TextFile.h"

#include <QFile>

#include <cstdio>

namespace yorukana::cli {
namespace {

const char kUsage[] = "encode header|subject TEXT | encode header|subject|body --sjis < CP932 | encode body FILE";

QByteArray ReadStandardInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        throw CommandError(u"標準入力を読めません: "_qs + in.errorString());
    return in.readAll();
}

int RunEncode(const QStringList& arguments)
{
    Options options(arguments);
    // With --sjis the text is raw CP932 from standard input, for bytes no argument carries.
    const bool sjis = options.flag(u"--sjis"_qs);
    const QStringList rest = options.positional();
    if (rest.size() != (sjis ? 1 : 2))
        throw UsageError(u"使い方: "_qs + QString::fromLatin1(kUsage));
    const QString& what = rest[0];

    if (what == u"header" || what == u"subject") {
        const QByteArray text = sjis ? ReadStandardInput() : ToCp932(rest[1]);
        if (what == u"header")
            WriteBytes(EncodeHeaderText(QByteArrayView(text)) + '\n');
        else
            WriteBytes("Subject: " + EncodeSubject(QByteArrayView(text)) + "\r\n");
        return 0;
    }
    if (what == u"body") {
        if (sjis)
            WriteBytes(EncodeBody(QByteArrayView(ReadStandardInput())));
        else {
            // A CP932 file is already in the form the encoder takes; only UTF-8 needs the
            // round trip through text.
            const QByteArray bytes = ReadFileBytes(rest[1]);
            WriteBytes(IsUtf8Text(bytes) ? EncodeBody(DecodeTextBytes(bytes)) : EncodeBody(QByteArrayView(bytes)));
        }
        return 0;
    }
    throw UsageError(u"encode: 不明な形式です: "_qs + what + u" (header、subject、body のどれか)"_qs);
}

static Command reg("encode", kUsage, RunEncode);

}  // namespace
}  // namespace yorukana::cli
