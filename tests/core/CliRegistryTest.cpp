// The command-line conventions, checked for every command and subcommand the registry
// holds: a command added later is covered without a line here. The checks run by the
// hundred go through the program's body in this process (RunCliInProcess); a few cases
// through the built program show that its main() answers exactly as that body does.

#include "InProcessCli.h"
#include "cli/Registry.h"
#include "sending/ScanAccount.h"
#include "store/Store.h"
#include "support/Cli.h"
#include "support/IssueRows.h"
#include "support/MailServers.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;
using yorukana::cli::Output;
using yorukana::cli::RegisteredCommand;
using yorukana::cli::Registry;
using yorukana::cli::Subcommand;

namespace {

bool HasJapanese(const QString& text)
{
    for (QChar c : text)
        if ((c >= u'\u3040' && c <= u'\u30ff') || (c >= u'\u4e00' && c <= u'\u9fff'))
            return true;
    return false;
}

// English prose left in a help: three lower-case words in a row ("the issues a magazine
// sent") or one of the words no Japanese help needs. Options, hyphenated names and
// placeholders are no prose ("yorukana-cli member list --magazine 名前|番号").
QString EnglishProse(const QString& text)
{
    static const QRegularExpression word(u"^[a-z]+[,.:;]?$"_qs);
    static const QStringList giveaways = {u"Usage"_qs, u"usage"_qs, u"the"_qs, u"and"_qs,
                                          u"takes"_qs, u"needs"_qs, u"default"_qs, u"with"_qs};
    for (const QString& line : text.split(u'\n')) {
        QStringList run;
        for (const QString& token : line.split(u' ', Qt::SkipEmptyParts)) {
            QString bare = token;
            bare.remove(QRegularExpression(u"[,.:;()]"_qs));
            if (giveaways.contains(bare))
                return line;
            if (word.match(token).hasMatch()) {
                run << token;
                if (run.size() >= 3)
                    return line;
            } else {
                run.clear();
            }
        }
    }
    return {};
}

// What the form's synopsis says cannot be left out: the options outside brackets.
QStringList RequiredOptions(const QString& synopsis)
{
    QStringList options;
    int depth = 0;
    for (const QString& token : synopsis.split(QRegularExpression(u"\\s+"_qs), Qt::SkipEmptyParts)) {
        if (depth == 0 && token.startsWith(u"--"))
            options << token;
        for (QChar c : token)
            depth += c == u'[' || c == u'(' ? 1 : c == u']' || c == u')' ? -1 : 0;
    }
    return options;
}

struct Form {
    const RegisteredCommand* command;
    const Subcommand* form;
    QStringList words() const
    {
        return form->name.isEmpty() ? QStringList{command->name} : QStringList{command->name, form->name};
    }
    std::string label() const { return words().join(u' ').toStdString(); }
};

QList<Form> AllForms()
{
    QList<Form> forms;
    for (const auto& [name, command] : Registry())
        for (const Subcommand& form : command.forms)
            forms.append({&command, &form});
    return forms;
}

// An independent reader of our CSV: Python's csv module.
QList<QStringList> ReadCsv(const QByteArray& bytes)
{
    QProcess python;
    python.start(u"/usr/bin/python3"_qs,
                 {u"-c"_qs, u"import csv, io, json, sys\n"
                            u"text = io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8', newline='')\n"
                            u"print(json.dumps(list(csv.reader(text, strict=True))))"_qs});
    python.write(bytes);
    python.closeWriteChannel();
    python.waitForFinished(60000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

QList<QStringList> ReadTsv(const QString& text)
{
    QList<QStringList> rows;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        rows << line.split(u'\t');
    return rows;
}

TEST(CliRegistry, EveryCommandHasOneFormAtLeastAndAJapaneseSummary)
{
    ASSERT_FALSE(Registry().empty());
    for (const auto& [name, command] : Registry()) {
        EXPECT_FALSE(command.forms.empty()) << name.toStdString();
        EXPECT_TRUE(HasJapanese(command.summary)) << name.toStdString();
        for (const Subcommand& form : command.forms) {
            const QString summary = command.summaryOf(form);
            EXPECT_TRUE(HasJapanese(summary)) << name.toStdString() << ' ' << form.name.toStdString();
            EXPECT_FALSE(summary.contains(u'\n')) << "a summary is one line: " << summary.toStdString();
        }
    }
}

// Every "--help" answers on standard output with exit 0, in Japanese, with the text the
// registry holds for it; "help COMMAND [SUB]" says the same.
TEST(CliRegistry, EveryHelpIsJapaneseOnStandardOutput)
{
    QList<std::pair<QStringList, QString>> asked = {{{u"help"_qs}, cli::OverviewHelp()},
                                                    {{u"--help"_qs}, cli::OverviewHelp()}};
    for (const auto& [name, command] : Registry()) {
        asked.append({{name, u"--help"_qs}, cli::CommandHelp(command)});
        asked.append({{u"help"_qs, name}, cli::CommandHelp(command)});
    }
    for (const Form& f : AllForms()) {
        if (f.form->name.isEmpty())
            continue;
        asked.append({f.words() + QStringList{u"--help"_qs}, cli::FormHelp(*f.command, *f.form)});
        asked.append({QStringList{u"help"_qs} + f.words(), cli::FormHelp(*f.command, *f.form)});
        // --help wins wherever it stands, also after other options.
        asked.append({f.words() + QStringList{u"--magazine"_qs, u"1"_qs, u"-h"_qs}, cli::FormHelp(*f.command, *f.form)});
    }
    for (const auto& [arguments, expected] : asked) {
        const std::string label = arguments.join(u' ').toStdString();
        const test::CliResult r = test::RunCliInProcess(arguments);
        EXPECT_EQ(r.exitCode, 0) << label;
        EXPECT_EQ(r.out, expected) << label;
        EXPECT_TRUE(r.err.isEmpty()) << label << ": " << r.err.toStdString();
        EXPECT_TRUE(HasJapanese(r.out)) << label;
        EXPECT_EQ(EnglishProse(r.out), QString()) << label;
    }
}

TEST(CliRegistry, HelpAllHoldsEveryUsageInOrder)
{
    const test::CliResult r = test::RunCli({u"help"_qs, u"--all"_qs});
    EXPECT_EQ(r.exitCode, 0);
    qsizetype at = 0;
    for (const Form& f : AllForms()) {
        const QString usage = cli::FormHelp(*f.command, *f.form);
        const qsizetype found = r.out.indexOf(usage, at);
        EXPECT_GE(found, 0) << f.label() << " is missing or out of order";
        if (found >= 0)
            at = found + usage.size();
    }
}

// A command whose first word must name a subcommand answers a wrong or missing one with
// its list of subcommands on standard error and exit 2, before it touches anything.
TEST(CliRegistry, UnknownSubcommandIsAUsageErrorThatListsTheTable)
{
    for (const auto& [name, command] : Registry()) {
        if (command.unnamed())
            continue;  // its first word is an argument, which the form itself checks
        for (const QStringList& arguments : {QStringList{name, u"no-such-subcommand"_qs}, QStringList{name}}) {
            const std::string label = arguments.join(u' ').toStdString();
            const test::CliResult r = test::RunCliInProcess(arguments);
            EXPECT_EQ(r.exitCode, 2) << label;
            EXPECT_TRUE(r.out.isEmpty()) << label;
            for (const Subcommand& form : command.forms)
                EXPECT_TRUE(r.err.contains(command.synopsisOf(form))) << label << ": " << r.err.toStdString();
        }
    }
    const test::CliResult unknown = test::RunCliInProcess({u"help"_qs, u"no-such-command"_qs});
    EXPECT_EQ(unknown.exitCode, 2);
}

// Every option a synopsis shows is one its form lists, and so one the dispatch lets through.
TEST(CliRegistry, EverySynopsisOptionIsListed)
{
    static const QRegularExpression optionWord(u"--[A-Za-z0-9][A-Za-z0-9-]*"_qs);
    for (const Form& f : AllForms()) {
        QStringList listed;
        for (const cli::OptionHelp& option : f.form->options)
            for (const cli::DeclaredOption& declared : cli::DeclaredOptions(option))
                listed << declared.name;
        if (f.form->output == Output::Table)
            listed << u"--format"_qs;
        const QString synopsis = f.command->synopsisOf(*f.form);
        for (const QRegularExpressionMatch& m : optionWord.globalMatch(synopsis))
            EXPECT_TRUE(listed.contains(m.captured())) << f.label() << ": " << m.captured().toStdString();
    }
}

// Wrong usage of every form, from its own table: an option its help does not list, and
// --format where it prints no table. Refused with exit 2 and the form's usage before the
// form runs, so nothing is made, not even a store, and no server is asked.
TEST(CliRegistry, EveryFormRefusesAnOptionItsHelpDoesNotList)
{
    for (const Form& f : AllForms()) {
        QList<QStringList> wrongs = {{u"--no-such-option"_qs}, {u"--no-such-option=1"_qs}};
        if (f.form->output != Output::Table)
            wrongs.append({u"--format"_qs, u"csv"_qs});
        for (const QStringList& wrong : wrongs) {
            QTemporaryDir dir;
            const QStringList arguments = f.words() + wrong;
            const std::string label = arguments.join(u' ').toStdString();
            const test::CliResult r = test::RunCliInProcess(
                QStringList{u"--data-dir"_qs, dir.filePath(u"data"_qs), u"--documents-dir"_qs, dir.filePath(u"docs"_qs)}
                + arguments);
            EXPECT_EQ(r.exitCode, 2) << label << ": " << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << label;
            EXPECT_TRUE(r.err.contains(u"不明なオプションです: " + wrong.first())) << label << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(f.command->synopsisOf(*f.form))) << label << ": " << r.err.toStdString();
            EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) << label;
        }
    }
}

// What the option check lets through: an option's value, whatever it looks like, and a
// word that only starts like an option. Without a store, a form that runs ends with 1.
TEST(CliRegistry, ValuesAndTextThatLookLikeOptionsReachTheForm)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* fault;
    };
    const QList<Case> cases = {
        {{u"member"_qs, u"list"_qs, u"--magazine"_qs, u"--no-such-option"_qs}, 1, "a value taken for an option"},
        {{u"member"_qs, u"list"_qs, u"--magazine=--x"_qs, u"--columns"_qs, u"A"_qs}, 1, "a --name=value form"},
        {{u"encode"_qs, u"subject"_qs, u"--特集--"_qs}, 0, "a subject taken for an option"},
        {{u"encode"_qs, u"header"_qs, u"-"_qs}, 0, "a lone dash taken for an option"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const test::CliResult r =
            test::RunCliInProcess(QStringList{u"--data-dir"_qs, dir.filePath(u"data"_qs)} + c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.fault << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(u"不明なオプション"_qs)) << c.fault;
    }
}

// The built program answers each of these exactly as its body does in this process, so the
// checks above through RunCliInProcess hold for the program too: main() takes the folder and
// server options out, prints the usage without arguments, and reports a refusal by exit code
// and standard error.
TEST(CliRegistry, TheProgramAnswersAsItsBodyDoes)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_qs);
    const QList<std::pair<QStringList, int>> cases = {
        {{}, 2},
        {{u"--help"_qs}, 0},
        {{u"-h"_qs}, 0},
        {{u"help"_qs, u"member"_qs, u"list"_qs}, 0},
        {{u"no-such-command"_qs}, 2},
        {{u"help"_qs, u"no-such-command"_qs}, 2},
        {{u"member"_qs}, 2},
        {{u"member"_qs, u"list"_qs, u"--no-such-option"_qs}, 2},
        {{u"--data-dir"_qs, data, u"--update-server"_qs, u"http://127.0.0.1:9"_qs, u"member"_qs, u"list"_qs,
          u"--magazine"_qs, u"1"_qs},
         1},
        {{u"--documents-dir="_qs + dir.filePath(u"docs"_qs), u"encode"_qs, u"subject"_qs, u"--特集--"_qs}, 0},
    };
    for (const auto& [arguments, exitCode] : cases) {
        const std::string label = arguments.join(u' ').toStdString();
        const test::CliResult program = test::RunCli(arguments);
        const test::CliResult body = test::RunCliInProcess(arguments);
        EXPECT_EQ(program.exitCode, exitCode) << label << ": " << program.err.toStdString();
        EXPECT_FALSE(program.out.isEmpty() && program.err.isEmpty()) << label;
        EXPECT_EQ(body.exitCode, program.exitCode) << label;
        EXPECT_EQ(body.rawOut, program.rawOut) << label;
        EXPECT_EQ(body.err, program.err) << label;
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

class CliListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Run({u"init"_qs}).exitCode, 0);
        // Commas and quotes in the values, so the CSV must quote what the TSV carries as it is.
        Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"週刊, \"テスト\""_qs, u"--owner"_qs, u"発行者"_qs,
            u"--address"_qs, u"pub@example.jp"_qs});
        Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"a@example.jp"_qs, u"--name"_qs,
            u"山田, \"太郎\""_qs});
        Ok({u"sign"_qs, u"save"_qs, u"通常, 署名"_qs, u"-"_qs}, "--\n");
        Ok({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"smtp.example.jp"_qs, u"--port"_qs, u"587"_qs});
        // A DKIM key: its TXT value is quoted strings, which the CSV must quote again.
        Ok({u"dkim"_qs, u"new"_qs, u"--magazine"_qs, u"1"_qs});
        Ok({u"suppression"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"gone@example.jp"_qs,
            u"--reason"_qs, u"本人の依頼, \"メール\""_qs});
        OpenStore(dir.filePath(u"data/Yorukana.db"_qs));
        issue = test::AddIssue({1, u"2004/04/05 09:00:00"_qs, u"四月号, \"特集\""_qs, u"本文"_qs, u"無条件"_qs, {1}});
        // The scan of an empty mailbox lists the refusal the send recorded.
        ExecuteSql(u"update MagHist set SendComplete = 3"_qs);
        ScanAccount account;
        account.server = u"127.0.0.1"_qs;
        account.port = pop.port();
        account.user = u"alice"_qs;
        account.password = u"secret"_qs;
        SaveScanAccount(account);
        CloseStore();
        // A timer for the issue, written into the private home's configuration; with no
        // systemctl on the path, no user manager of the machine hears of it.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", dir.filePath(u"no-programs"_qs).toUtf8());
        Ok({u"schedule"_qs, u"resume"_qs, QString::number(issue)});
        qputenv("PATH", path);
    }
    test::CliResult Run(QStringList arguments, const QByteArray& input = {})
    {
        return test::RunCli(QStringList{u"--data-dir"_qs, dir.filePath(u"data"_qs)} + arguments, input);
    }
    void Ok(const QStringList& arguments, const QByteArray& input = {})
    {
        const test::CliResult r = Run(arguments, input);
        EXPECT_EQ(r.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << r.err.toStdString();
    }
    QTemporaryDir dir;
    test::Pop3TestServer pop;
    int issue = 0;
};

// Every list reads the same in TSV and CSV: the same heading, the same rows; tsv is the
// default and there is no third format (the history's lists once took "text").
TEST_F(CliListTest, EveryListPrintsTheSameTableInTsvAndCsv)
{
    // The values the fixture has for the options a list cannot do without.
    const QHash<QString, QString> values = {{u"--magazine"_qs, u"1"_qs}, {u"--issue"_qs, QString::number(issue)}};
    int lists = 0;
    for (const Form& f : AllForms()) {
        if (f.form->output != Output::Table)
            continue;
        ++lists;
        QStringList arguments = f.words();
        for (const QString& option : RequiredOptions(f.form->synopsis)) {
            ASSERT_TRUE(values.contains(option)) << f.label() << " needs " << option.toStdString()
                                                 << ": give this test a value for it";
            arguments << option << values[option];
        }
        const test::CliResult tsv = Run(arguments + QStringList{u"--format"_qs, u"tsv"_qs});
        const test::CliResult csv = Run(arguments + QStringList{u"--format"_qs, u"csv"_qs});
        const test::CliResult plain = Run(arguments);
        ASSERT_EQ(tsv.exitCode, 0) << f.label() << ": " << tsv.err.toStdString();
        ASSERT_EQ(csv.exitCode, 0) << f.label() << ": " << csv.err.toStdString();
        EXPECT_EQ(plain.out, tsv.out) << f.label() << ": tsv is the default";

        const QList<QStringList> rows = ReadTsv(tsv.out);
        ASSERT_GE(rows.size(), 2) << f.label() << ": the fixture gives every list a row";
        EXPECT_FALSE(rows.first().join(QString()).isEmpty()) << f.label() << " has a heading";
        EXPECT_EQ(ReadCsv(csv.rawOut), rows) << f.label();
        EXPECT_TRUE(csv.out.endsWith(u"\r\n")) << f.label();
        for (const QString& wrong : {u"xml"_qs, u"text"_qs, u"TSV"_qs})
            EXPECT_EQ(Run(arguments + QStringList{u"--format"_qs, wrong}).exitCode, 2) << f.label() << ' '
                                                                                      << wrong.toStdString();
    }
    EXPECT_GE(lists, 8) << "member, magazine, targets, history list and recipients, sign, server, insertion";
}

}  // namespace
