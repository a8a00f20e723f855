// encode: shows how a display name, a subject or a body travels, byte for byte, so that
// users can check a name or subject before an issue goes out.

#include "cli/Command.h"
#include "mail/jconvert.h"
#include "platform/Cp932.h"
#include "platform/SystemText.h"
#include "platform/TextFile.h"

#include <QFile>

#include <cstdio>

namespace yorukana::cli::encode_command {
namespace {

QByteArray ReadStandardInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        throw CommandError(u"標準入力を読めません: "_qs + ReasonWithLibraryText({}, in.errorString()));
    return in.readAll();
}

// The text to encode: the one argument as mail takes it (CP932, ¥ and ‾ marked for JIS X
// 0201 Roman), or with --sjis the raw CP932 bytes of standard input, for bytes no argument
// carries.
QByteArray TakeText(Options& options, const QString& what)
{
    const bool sjis = options.flag(u"--sjis"_qs);
    const QStringList rest = options.positional();
    if (rest.size() != (sjis ? 0 : 1))
        throw UsageError(sjis ? QString(u"--sjis では " + what + u"を標準入力から読みます。引数は要りません。")
                              : QString(what + u"をひとつ指定してください (空白を含むなら引用符で囲みます)。"));
    return sjis ? ReadStandardInput() : ToMailCp932(rest.first());
}

int Header(Options& options)
{
    WriteBytes(EncodeHeaderText(QByteArrayView(TakeText(options, u"表示名"_qs))) + '\n');
    return 0;
}

int Subject(Options& options)
{
    WriteBytes("Subject: " + EncodeSubject(QByteArrayView(TakeText(options, u"件名"_qs))) + "\r\n");
    return 0;
}

int Body(Options& options)
{
    const bool sjis = options.flag(u"--sjis"_qs);
    const QStringList rest = options.positional();
    if (rest.size() != (sjis ? 0 : 1))
        throw UsageError(sjis ? u"--sjis では本文を標準入力から読みます。ファイルは要りません。"_qs
                              : u"本文のファイルをひとつ指定してください。"_qs);
    if (sjis) {
        WriteBytes(EncodeBody(QByteArrayView(ReadStandardInput())));
        return 0;
    }
    // A CP932 file is already in the form the encoder takes; only UTF-8 needs the round
    // trip through text.
    const QByteArray bytes = ReadFileBytes(rest.first());
    WriteBytes(IsUtf8Text(bytes) ? EncodeBody(DecodeTextBytes(bytes)) : EncodeBody(QByteArrayView(bytes)));
    return 0;
}

OptionHelp SjisOption()
{
    return {u"--sjis"_qs, u"引数の代わりに、標準入力の CP932 のバイト列をそのまま使います"_qs};
}

const Command command(
    u"encode"_qs, u"表示名、件名、本文が送るメールでどうなるかを、バイトのとおりに表示します。"_qs,
    {
        {.name = u"header"_qs,
         .summary = u"表示名 (差出人や宛先の名前) をヘッダの形 (ISO-2022-JP の encoded-word) にします。"_qs,
         .synopsis = u"表示名 | --sjis < CP932のファイル"_qs,
         .options = {{u"表示名"_qs, u"エンコードする文字列"_qs}, SjisOption()},
         .run = Header},
        {.name = u"subject"_qs,
         .summary = u"件名を Subject: ヘッダの形にします (長い件名は折り返します)。"_qs,
         .synopsis = u"件名 | --sjis < CP932のファイル"_qs,
         .options = {{u"件名"_qs, u"エンコードする件名"_qs}, SjisOption()},
         .run = Subject},
        {.name = u"body"_qs,
         .summary = u"本文を送るときの形 (ISO-2022-JP を Base64 にした行) にします。"_qs,
         .synopsis = u"ファイル | --sjis < CP932のファイル"_qs,
         .options = {{u"ファイル"_qs, u"本文のファイル (CP932 か UTF-8)"_qs}, SjisOption()},
         .run = Body},
    });

}  // namespace
}  // namespace yorukana::cli::encode_command
