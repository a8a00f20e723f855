// sign: the signature files of the "sign" folder, as the signature editor lists, shows
// and writes them. Names are plain file names; the files are written in CP932.

#include "cli/Command.h"
#include "cli/TableOutput.h"
#include "compose/Signatures.h"
#include "platform/SystemText.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>

namespace yorukana::cli::sign_command {
namespace {

int List(Options& options)
{
    const TableFormat format = TakeTableFormat(options);
    options.expectNoMore();
    TableWriter table(format, {u"署名ファイル"_qs});
    for (const QString& name : ListSignatureFiles())
        table.row({name});
    table.finish();
    return 0;
}

QString OneName(Options& options, const QString& action)
{
    const QStringList rest = options.positional();
    if (rest.isEmpty())
        throw UsageError(u"sign " + action + u" には署名のファイル名が必要です。");
    return rest.first();
}

int Show(Options& options)
{
    const QString name = OneName(options, u"show"_qs);
    if (options.positional().size() != 1)
        throw UsageError(u"sign show に余分な引数があります: " + options.positional().mid(1).join(u' '));
    Print(LoadSignature(name));
    return 0;
}

// "-" reads standard input; a file is read as CP932 or UTF-8, like the files the
// desktop program reads.
QString ReadSource(const QString& file)
{
    if (file != u"-")
        return ReadTextFile(file);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        throw FileError(u"標準入力を読めません: "_qs + ReasonWithLibraryText({}, in.errorString()));
    return DecodeTextBytes(in.readAll());
}

int Save(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    const QStringList rest = options.positional();
    if (rest.size() != 2)
        throw UsageError(u"sign save には署名のファイル名と読み込むファイルを指定してください。"_qs);
    QString name = rest[0];
    // As the editor's save dialog does: a name without an extension gets ".txt".
    if (!name.contains(u'.'))
        name += u".txt";
    CheckSignatureName(name);
    const QString text = ReadSource(rest[1]);
    if (QFileInfo::exists(SignaturePath(name)))
        RequireConfirmation(u"署名「" + name + u"」を上書きしますか？", yes);
    const bool utf8 = SaveSignature(name, text);
    PrintLine(u"署名を保存しました: " + name);
    if (utf8)
        PrintError(Utf8SavedNotice());
    return 0;
}

const Command command(
    u"sign"_qs, u"sign フォルダの署名ファイルを一覧表示し、表示し、保存します。"_qs,
    {
        {.name = u"list"_qs,
         .summary = u"署名ファイル (*.txt) の名前を、フォルダの順に表示します。"_qs,
         .notes = u"見出しは 署名ファイル です。"_qs,
         .run = List,
         .output = Output::Table},
        {.name = u"show"_qs,
         .summary = u"署名の本文を表示します (行末は CR LF)。"_qs,
         .synopsis = u"名前"_qs,
         .options = {{u"名前"_qs, u"署名ファイルの名前 (例: 通常.txt)"_qs}},
         .run = Show},
        {.name = u"save"_qs,
         .summary = u"ファイルの本文を署名として保存します。"_qs,
         .synopsis = u"名前 ファイル [--yes]"_qs,
         .options = {{u"名前"_qs, u"署名ファイルの名前。拡張子がなければ .txt を付けます"_qs},
                     {u"ファイル"_qs, u"読み込むファイル (CP932 か UTF-8)。- で標準入力から読みます"_qs},
                     {u"--yes"_qs, u"同じ名前の署名を置き換えるときの確認に「はい」と答えます"_qs}},
         .notes = u"署名は CP932、行末 CR LF で書きます。"_qs,
         .run = Save},
    });

}  // namespace
}  // namespace yorukana::cli::sign_command
