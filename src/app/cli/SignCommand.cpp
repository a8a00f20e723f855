// sign: the signature files of the "sign" folder, as the signature editor lists, shows
// and writes them. Names are plain file names; the files are written in CP932.

#include "cli/Command.h"
#include "compose/Signatures.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>

namespace yorukana::cli {
namespace {

int List(Options& options)
{
    options.expectNoMore();
    for (const QString& name : ListSignatureFiles())
        PrintLine(name);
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
        throw FileError(in.errorString());
    return DecodeTextBytes(in.readAll());
}

int Save(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    const QStringList rest = options.positional();
    if (rest.size() != 2)
        throw UsageError(u"使い方: sign save NAME FILE"_qs);
    QString name = rest[0];
    // As the editor's save dialog does: a name without an extension gets ".txt".
    if (!name.contains(u'.'))
        name += u".txt";
    CheckSignatureName(name);
    const QString text = ReadSource(rest[1]);
    if (QFileInfo::exists(SignaturePath(name)))
        RequireConfirmation(u"署名「" + name + u"」を上書きしますか？", yes);
    SaveSignature(name, text);
    PrintLine(u"署名を保存しました: " + name);
    return 0;
}

int Run(const QStringList& arguments)
{
    Options options(arguments.mid(1));
    const QString action = arguments.value(0);
    if (action == u"list") return List(options);
    if (action == u"show") return Show(options);
    if (action == u"save") return Save(options);
    throw UsageError(u"sign には list、show、save のどれかを指定してください。"_qs);
}

const Command command(
    "sign",
    "sign list|show|save               the signature files of the \"sign\" folder\n"
    "      list                    the names of the \"*.txt\" files, in the folder's order\n"
    "      show NAME               the text of a signature (CR LF line ends)\n"
    "      save NAME FILE [--yes]  writes FILE (CP932 or UTF-8; \"-\" for standard input) as the\n"
    "                              signature NAME in CP932 with CR LF line ends; a NAME without\n"
    "                              an extension gets \".txt\"; replacing a file asks first",
    Run);

}  // namespace
}  // namespace yorukana::cli
