// template: the HTML templates an issue's HTML part is made with: the built-in ones and
// the publisher's files in the documents folder's "HTMLテンプレート" folder, listed, shown
// and exported to a file the publisher can edit.

#include "cli/Command.h"
#include "cli/TableOutput.h"
#include "compose/HtmlTemplates.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace yorukana::cli::template_command {
namespace {

// Looks up HTML templates by name and lists, prints or writes them out. Show and Export both take
// exactly one name through OneName and turn it into a template through RequireTemplate, so past
// that point they hold one that exists. An empty path marks a built-in template, and both List and
// Export rely on that. Only Export writes, and it settles the destination, the folder and the
// confirmation before it does.
QString OneName(const Options& options, const QString& action)
{
    return options.oneFile(u"template " + action + u" にはテンプレートの名前をひとつ指定してください。");
}

// Turns "not found" into a CommandError that points to template list, so callers need no check of
// their own.
HtmlTemplate RequireTemplate(const QString& name)
{
    const std::optional<HtmlTemplate> found = FindHtmlTemplate(name);
    if (!found)
        throw CommandError(u"HTML テンプレート「"_qs + name + u"」はありません (yorukana-cli template list で一覧できます)。");
    return *found;
}

int List(Options& options)
{
    const TableFormat format = TakeTableFormat(options);
    options.expectNoMore();
    TableWriter table(format, {u"名前"_qs, u"種類"_qs, u"説明"_qs, u"ファイル"_qs});
    // An empty path decides both the kind shown and the empty file column.
    for (const HtmlTemplate& t : ListHtmlTemplates())
        table.row({t.name, t.path.isEmpty() ? u"組み込み"_qs : u"ファイル"_qs, t.caption,
                   t.path.isEmpty() ? QString() : QDir::toNativeSeparators(t.path)});
    table.finish();
    return 0;
}

int Show(Options& options)
{
    const QString name = OneName(options, u"show"_qs);
    const HtmlTemplate t = RequireTemplate(name);
    Print(t.text);
    // Ends the output with a line break when the template lacks one, so a note or prompt that
    // follows starts on its own line.
    if (!t.text.endsWith(u'\n'))
        PrintLine(QString());
    // Only a warning on standard error: the text has been printed and the exit code stays 0, so a
    // broken template can still be looked at.
    if (const QString problem = HtmlTemplateProblem(t.text); !problem.isEmpty())
        PrintError(u"このテンプレートはこのままでは使えません: "_qs + problem);
    return 0;
}

int Export(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    const std::optional<QString> to = options.value(u"--to"_qs);
    const QString name = OneName(options, u"export"_qs);
    const HtmlTemplate t = RequireTemplate(name);
    // A relative --to is resolved against the working directory. Without --to the file goes to the
    // template folder under the template's own name.
    const QString path = to ? QFileInfo(*to).absoluteFilePath() : HtmlTemplatePath(name);
    // Stops a template file from being exported onto itself. A built-in has no path and skips this
    // test.
    if (!t.path.isEmpty() && QFileInfo(t.path) == QFileInfo(path))
        throw CommandError(u"テンプレート「"_qs + name + u"」はすでにこのファイルです: " + QDir::toNativeSeparators(path));
    // The folder is made only for the default destination; with --to, none is made here.
    if (!to && !EnsureFolder(HtmlTemplateFolder()))
        throw CommandError(FolderFailureText(HtmlTemplateFolder()));
    // Asked last, when nothing but the write remains; --yes answers it in advance.
    if (QFileInfo::exists(path))
        RequireConfirmation(u"ファイル " + QDir::toNativeSeparators(path) + u" を上書きしますか？", yes);
    WriteUtf8TextFile(path, t.text);
    PrintLine(u"テンプレート「"_qs + name + u"」を書き出しました: " + QDir::toNativeSeparators(path));
    // Said only without --to, since a file written elsewhere does not become the template of that
    // name.
    if (!to)
        PrintError(u"このファイルを編集すると、テンプレート「"_qs + name + u"」を使うマガジンの次の発行から反映されます。");
    return 0;
}

// The subcommands with their help. The default destination described under --to is the one Export
// picks with HtmlTemplatePath, so the two must agree.
const Command command(
    u"template"_qs, u"HTML メールのテンプレートを一覧表示し、表示し、書き出します。"_qs,
    {
        {.name = u"list"_qs,
         .summary = u"組み込みのテンプレートと、HTMLテンプレート フォルダのテンプレートを表示します。"_qs,
         .notes = u"見出しは 名前、種類、説明、ファイル です。フォルダに組み込みと同じ名前のファイルがあれば、\n"
                  u"そのファイルが組み込みのテンプレートに代わります。"_qs,
         .run = List,
         .output = Output::Table},
        {.name = u"show"_qs,
         .summary = u"テンプレートの HTML を表示します。"_qs,
         .synopsis = u"名前"_qs,
         .options = {{u"名前"_qs, u"テンプレートの名前 (例: standard)"_qs}},
         .run = Show},
        {.name = u"export"_qs,
         .summary = u"テンプレートを、編集できる HTML ファイルに書き出します (UTF-8)。"_qs,
         .synopsis = u"名前 [--to ファイル] [--yes]"_qs,
         .options = {{u"名前"_qs, u"テンプレートの名前"_qs},
                     {u"--to ファイル"_qs,
                      u"書き出すファイル。指定しないときはドキュメントフォルダの HTMLテンプレート/名前.html で、\n"
                      u"そのファイルがそのまま同じ名前のテンプレートになります"_qs},
                     {u"--yes"_qs, u"ファイルを上書きするときの確認に「はい」と答えます"_qs}},
         .notes = u"テンプレートの差し込み: {{body}} 本文 (必ず一か所)、{{subject}} 件名、{{magazine}} マガジン名、\n"
                  u"{{owner}} 発行者名、{{address}} マガジンのメールアドレス、{{date}} 発行日、\n"
                  u"{{unsubscribe_url}} 配信停止のリンク先 (href 用)、{{unsubscribe}} 配信停止の案内 (リンク付き)。\n"
                  u"発行を記録するとき、使ったテンプレートの写しも記録します。"_qs,
         .run = Export},
    });

}  // namespace
}  // namespace yorukana::cli::template_command
