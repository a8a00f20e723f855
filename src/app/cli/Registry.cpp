/*
 * Collects the program's commands, writes their help and runs the one a command line names.
 * Command and MoreForms objects defined elsewhere put their forms into one shared map as they are
 * constructed, and the help functions and Dispatch read it afterwards. Dispatch finds the command,
 * then the form, answers a request for help, checks the option words and calls the form's run
 * function. The help entries are data as well as text: the names and values an option may have are
 * parsed from its spelling, so changing that spelling changes what is accepted.
 */
#include "cli/Registry.h"

#include <QHash>
#include <QRegularExpression>

namespace yorukana::cli {
namespace {

// Used when help is written, not by the registering constructors. Those may run from another file
// before this string has been constructed.
const QString kProgram = u"yorukana-cli"_qs;

// The map lives inside the function so that it is made at the first call. Commands register while
// the objects of other files are being constructed, in no fixed order between files, and a plain
// global might not exist yet. Being sorted by name, it also gives the order of commands in the
// help.
std::map<QString, RegisteredCommand>& Commands()
{
    static std::map<QString, RegisteredCommand> commands;
    return commands;
}

// The same words wherever a table is listed, so "--format" reads alike in every help.
OptionHelp FormatOption()
{
    return {u"--format tsv|csv"_qs,
            u"tsv (既定): 見出し行付きのタブ区切り。値の中のタブと改行は空白になります。\n"
            u"csv: RFC 4180 の CSV (UTF-8、行末 CR LF)。値はそのまま出ます。スクリプトにはこちらを使ってください"_qs};
}

// What a form's help lists: its own options and, for a table, --format.
std::vector<OptionHelp> OptionsOf(const Subcommand& form)
{
    // Both the help and the check for unknown options read this list, so --format is shown and
    // accepted for the same forms.
    std::vector<OptionHelp> options = form.options;
    if (form.output == Output::Table)
        options.push_back(FormatOption());
    return options;
}

// An empty synopsis gets no leading space, since synopsisOf puts one before the text itself.
QString WithFormat(const Subcommand& form, const QString& synopsis)
{
    if (form.output != Output::Table)
        return synopsis;
    return synopsis.isEmpty() ? u"[--format tsv|csv]"_qs : synopsis + u" [--format tsv|csv]";
}

// Columns on a terminal: Japanese characters take two.
qsizetype DisplayWidth(const QString& text)
{
    // Counts UTF-16 units, two columns for those in the wide ranges: "--magazine 名前" is 11 + 4 =
    // 15. A character outside the basic plane is two surrogates at one column each, so it also
    // comes to two.
    qsizetype width = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
            || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
            || (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

// Fills up by columns, not characters. Text already wider than the column would give a negative
// count, so that is held at 0 and the text returned as it is.
QString Padded(const QString& text, qsizetype width)
{
    return text + QString(std::max<qsizetype>(width - DisplayWidth(text), 0), u' ');
}

}  // namespace

QString OptionLines(const std::vector<OptionHelp>& options)
{
    // Spellings wider than this do not widen the column; they get a line of their own with the
    // text beneath. With widths 5, 14 and 30 the column is 14, and the third entry is the one that
    // breaks.
    constexpr qsizetype kMostWidth = 24;
    qsizetype width = 0;
    for (const OptionHelp& option : options)
        if (DisplayWidth(option.spelling) <= kMostWidth)
            width = std::max(width, DisplayWidth(option.spelling));
    // Two spaces before the spelling, the column and two spaces after it: a column of 14 puts the
    // texts, and their continued lines, at 18.
    const QString indent(2 + width + 2, u' ');
    QString text;
    for (const OptionHelp& option : options) {
        const QStringList lines = option.text.split(u'\n');
        if (DisplayWidth(option.spelling) > width)
            text += u"  " + option.spelling + u'\n' + indent + lines.first() + u'\n';
        else
            text += u"  " + Padded(option.spelling, width) + u"  " + lines.first() + u'\n';
        for (qsizetype i = 1; i < lines.size(); ++i)
            text += indent + lines[i] + u'\n';
    }
    return text;
}

namespace {

QString HelpHint(const RegisteredCommand& command)
{
    return u"「" + kProgram + u' ' + command.name + u" サブコマンド --help」でサブコマンドの使い方を表示します。\n";
}

// The table of subcommands, then how each is written.
QString SubcommandLines(const RegisteredCommand& command)
{
    // Names and summaries are put into option entries so that OptionLines can align them like
    // options.
    std::vector<OptionHelp> table;
    QString usage;
    for (const Subcommand& form : command.forms) {
        // A form without a name is listed by what stands in its place ("番号").
        const QString name = form.name.isEmpty() ? form.synopsis.section(u' ', 0, 0) : form.name;
        table.push_back({name, command.summaryOf(form)});
        usage += u"  " + command.synopsisOf(form) + u'\n';
    }
    return u"サブコマンド:\n" + OptionLines(table) + u"\n使い方:\n" + usage;
}

// An option word the form's help does not list is wrong usage, refused before the form
// runs: so the program takes no option its help leaves out, and a mistyped option is
// never taken for a file name or an address further on.
void RefuseUnlistedOptions(const RegisteredCommand& command, const Subcommand& form, const QStringList& words)
{
    QHash<QString, bool> listed;  // name -> takes a value
    for (const OptionHelp& option : OptionsOf(form))
        for (const DeclaredOption& declared : DeclaredOptions(option))
            listed.insert(declared.name, declared.takesValue);
    // Option names are ASCII; "--特集--" is a subject or a name, for the form to take.
    static const QRegularExpression optionWord(u"^--[A-Za-z0-9][A-Za-z0-9-]*(=|$)"_qs);
    // Goes by index because the value after an option has to be stepped over.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (!optionWord.match(word).hasMatch())
            continue;
        // Cuts "--format=csv" down to "--format" for the lookup; a word without "=" is looked up
        // whole.
        const auto found = listed.constFind(word.section(u'=', 0, 0));
        if (found == listed.constEnd()) {
            const QString title = form.name.isEmpty() ? command.name : command.name + u' ' + form.name;
            throw UsageError(title + u": 不明なオプションです: " + word + u"\n\n使い方: " + command.synopsisOf(form));
        }
        // With "=" the value is in the same word, so the next word is checked as usual. An option
        // at the very end without its value just ends the loop here; it is not reported at this
        // point.
        if (*found && !word.contains(u'='))
            ++i;  // its value, whatever it looks like ("--name --yes")
    }
}

}  // namespace

// Reads the names before the first space, and takes a space anywhere as the sign of a value.
// "--count1、--count2 数" gives two options that both take a value, "--yes" gives one that takes
// none, and a spelling without "--" gives nothing.
std::vector<DeclaredOption> DeclaredOptions(const OptionHelp& option)
{
    const QString names = option.spelling.section(u' ', 0, 0);
    const bool takesValue = option.spelling.contains(u' ');
    std::vector<DeclaredOption> declared;
    for (const QString& name : names.split(u'、'))
        if (name.startsWith(u"--"))
            declared.push_back({name, takesValue});
    return declared;
}

Command::Command(QString name, QString summary, std::vector<Subcommand> forms)
{
    // The entry must be looked up before name is moved from in the next line. It may already
    // exist, made by a MoreForms object constructed earlier.
    RegisteredCommand& command = Commands()[name];
    command.name = std::move(name);
    command.summary = std::move(summary);
    // Before the forms other files added, whichever file's objects were made first.
    command.forms.insert(command.forms.begin(), std::make_move_iterator(forms.begin()),
                         std::make_move_iterator(forms.end()));
}

MoreForms::MoreForms(QString name, QString summary, std::vector<Subcommand> forms)
{
    RegisteredCommand& command = Commands()[name];
    command.name = std::move(name);
    // Fills in a summary only where there is none, while Command overwrites it. So the command's
    // own summary wins in either order of construction.
    if (command.summary.isEmpty())
        command.summary = std::move(summary);
    command.forms.insert(command.forms.end(), std::make_move_iterator(forms.begin()),
                         std::make_move_iterator(forms.end()));
}

std::vector<OptionHelp> Joined(std::initializer_list<std::vector<OptionHelp>> parts)
{
    std::vector<OptionHelp> all;
    for (const std::vector<OptionHelp>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Subcommand* RegisteredCommand::named(const QString& word) const
{
    // The test for an empty name matters: Dispatch passes an empty word when nothing follows the
    // command. An unnamed form would match it, and Dispatch would then remove the first word of an
    // empty list.
    for (const Subcommand& form : forms)
        if (!form.name.isEmpty() && form.name == word)
            return &form;
    return nullptr;
}

const Subcommand* RegisteredCommand::unnamed() const
{
    for (const Subcommand& form : forms)
        if (form.name.isEmpty())
            return &form;
    return nullptr;
}

QString RegisteredCommand::summaryOf(const Subcommand& form) const
{
    return form.summary.isEmpty() ? summary : form.summary;
}

QString RegisteredCommand::synopsisOf(const Subcommand& form) const
{
    QString text = kProgram + u' ' + name;
    if (!form.name.isEmpty())
        text += u' ' + form.name;
    // A long synopsis goes on where its author broke it, indented under the first line.
    QStringList lines = WithFormat(form, form.synopsis).split(u'\n');
    for (QString& line : lines)
        line = line.trimmed();
    if (!lines.first().isEmpty())
        text += u' ' + lines.first();
    for (qsizetype i = 1; i < lines.size(); ++i)
        text += u"\n      " + lines[i];
    return text;
}

const std::map<QString, RegisteredCommand>& Registry()
{
    return Commands();
}

// These belong to no form's list. They have to be taken out of the arguments before Dispatch,
// which reads the first word as the command and checks the rest against the form's options.
std::vector<OptionHelp> SharedOptions()
{
    return {
        {u"--data-dir フォルダ"_qs,
         u"ストアと sign、where フォルダのあるデータフォルダ (環境変数 YORUKANA_DATA_DIR)"_qs},
        {u"--documents-dir フォルダ"_qs, u"送信エラーログ、取り込みのエラーログ、アップデートファイルのフォルダ\n"
                                          u"(環境変数 YORUKANA_DOCUMENTS_DIR)"_qs},
        {u"--update-server URL"_qs, u"更新の確認 (update-check) が問い合わせる更新サーバー (環境変数 YORUKANA_UPDATE_SERVER)"_qs},
    };
}

std::vector<OptionHelp> ExitCodes()
{
    return {
        {u"0"_qs, u"完了"_qs},
        {u"1"_qs, u"拒否または失敗 (理由を標準エラーに表示します)"_qs},
        {u"2"_qs, u"使い方の誤り"_qs},
        {u"3"_qs, u"送信したが一部のメンバーが失敗した (send。失敗したアドレスはエラーログにあります)"_qs},
    };
}

QString OverviewHelp()
{
    std::vector<OptionHelp> commands;
    for (const auto& [name, command] : Registry())
        commands.push_back({name, command.summary});
    return kProgram + u": ヨルカナのマガジン、メンバー、発行、送信、履歴をコマンドラインから扱います。\n\n"
        u"使い方: " + kProgram + u" [--data-dir フォルダ] [--documents-dir フォルダ] [--update-server URL] コマンド [引数...]\n\n"
        u"コマンド:\n" + OptionLines(commands) + u"\n"
        u"共通のオプション (どのコマンドにも付けられます):\n" + OptionLines(SharedOptions()) + u"\n"
        u"「" + kProgram + u" コマンド --help」でコマンドの使い方を、「" + kProgram
        + u" help --all」ですべてのコマンドの使い方を表示します。\n"
        u"「" + kProgram + u" help manual」は、画面の「ヘルプ」→「目次」で開くマニュアル (HTML) の場所を表示します。\n\n"
        u"一覧は見出し行付きのタブ区切りで表示します。--format csv で RFC 4180 の CSV (UTF-8) になります。\n"
        u"確認の質問には標準入力から答えます (yes | " + kProgram + u" ... で「はい」)。--yes でも「はい」と答えます。\n"
        u"時間のかかる処理は、標準エラーが端末のとき進み具合を表示します。\n\n"
        u"終了コード:\n" + OptionLines(ExitCodes());
}

QString CommandHelp(const RegisteredCommand& command)
{
    // With a single form there is nothing to choose between, so its full help takes the place of a
    // table.
    if (command.forms.size() == 1)
        return FormHelp(command, command.forms.front());
    return command.name + u": " + command.summary + u"\n\n" + SubcommandLines(command) + u'\n' + HelpHint(command);
}

QString FormHelp(const RegisteredCommand& command, const Subcommand& form)
{
    QString title = command.name;
    if (!form.name.isEmpty())
        title += u' ' + form.name;
    QString text = title + u": " + command.summaryOf(form) + u"\n\n使い方: " + command.synopsisOf(form) + u'\n';
    const std::vector<OptionHelp> options = OptionsOf(form);
    if (!options.empty())
        text += u'\n' + OptionLines(options);
    if (!form.notes.isEmpty())
        text += u'\n' + form.notes + (form.notes.endsWith(u'\n') ? u""_qs : u"\n"_qs);
    return text;
}

QString AllHelp()
{
    QString text = OverviewHelp();
    for (const auto& [name, command] : Registry()) {
        text += u'\n' + CommandHelp(command);
        // A command with one form has already been written in full by CommandHelp; without this
        // test its help would appear twice.
        if (command.forms.size() > 1)
            for (const Subcommand& form : command.forms)
                text += u'\n' + FormHelp(command, form);
    }
    return text;
}

int Dispatch(const QStringList& arguments)
{
    // An empty argument list gives an empty name here, which is reported like an unknown command,
    // together with the overview.
    const QString name = arguments.value(0);
    const auto found = Registry().find(name);
    if (found == Registry().end())
        throw UsageError(u"不明なコマンドです: " + name + u"\n\n" + OverviewHelp());
    const RegisteredCommand& command = found->second;
    QStringList rest = arguments.mid(1);
    const Subcommand* form = command.named(rest.value(0));
    if (form)
        rest.removeFirst();
    // Has to come before the check of option words, because --help and -h stand in no form's list.
    // The command then ends with 0 and its run function is not called.
    const bool help = rest.contains(u"--help"_qs) || rest.contains(u"-h"_qs);
    if (help) {
        Print(form ? FormHelp(command, *form) : CommandHelp(command));
        return 0;
    }
    // The first word was not removed in this case, so the unnamed form gets it as its own
    // argument.
    if (!form)
        form = command.unnamed();
    if (!form) {
        const QString problem = rest.isEmpty() ? u"サブコマンドを指定してください。"_qs
                                               : u"不明なサブコマンドです: " + rest.first();
        throw UsageError(command.name + u": " + problem + u"\n\n" + CommandHelp(command).trimmed());
    }
    // Refuses unknown options before the form's code starts, so a mistyped option cannot leave a
    // command half done.
    RefuseUnlistedOptions(command, *form, rest);
    Options options(rest);
    return form->run(options);
}

}  // namespace yorukana::cli
