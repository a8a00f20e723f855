// The manual pages and the HTML manual. The pages are read back through man itself (an
// independent reader of roff): what it shows must be every help text the companion
// prints, line for line and in the terminal's columns, so the two cannot drift apart.

#include "cli/ManualPages.h"
#include "cli/Registry.h"
#include "support/Cli.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;
using yorukana::cli::Registry;
using yorukana::cli::Subcommand;

namespace {

struct Rendered {
    QString text;
    QString warnings;
};

// The page as "man -l" shows it in a UTF-8 locale, wide enough that no line is cut.
Rendered RenderWithMan(const QString& page)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"page.1"_qs);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(page.toUtf8());
    file.close();
    QProcess man;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LANG"_qs, u"C.UTF-8"_qs);
    environment.insert(u"LC_ALL"_qs, u"C.UTF-8"_qs);
    environment.insert(u"MANWIDTH"_qs, u"250"_qs);
    environment.remove(u"MAN_KEEP_FORMATTING"_qs);
    man.setProcessEnvironment(environment);
    man.start(u"man"_qs, {u"--warnings"_qs, u"-l"_qs, path});
    EXPECT_TRUE(man.waitForFinished(60000));
    EXPECT_EQ(man.exitCode(), 0);
    return {QString::fromUtf8(man.readAllStandardOutput()), QString::fromUtf8(man.readAllStandardError())};
}

// A help text as the page must show it: each line under the page's indent, blank lines
// blank.
QString AsShown(const QString& help)
{
    QStringList lines = help.split(u'\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        // man drops trailing blanks
        while (line.endsWith(u' '))
            line.chop(1);
        if (!line.isEmpty())
            line = u"       " + line;
    }
    return lines.join(u'\n');
}

TEST(ManualPages, TheCompanionsPageShowsEveryHelpTextInOrder)
{
    const Rendered page = RenderWithMan(cli::CliManualPage());
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.toStdString();
    ASSERT_FALSE(page.text.isEmpty());

    struct Expected {
        std::string label;
        QString help;
    };
    std::vector<Expected> expected = {{"the overview", cli::OverviewHelp()}};
    for (const auto& [name, command] : Registry()) {
        expected.push_back({name.toStdString(), cli::CommandHelp(command)});
        if (command.forms.size() > 1)
            for (const Subcommand& form : command.forms)
                expected.push_back({QString(name + u' ' + form.name).toStdString(), cli::FormHelp(command, form)});
    }
    qsizetype at = 0;
    for (const Expected& e : expected) {
        const qsizetype found = page.text.indexOf(AsShown(e.help), at);
        EXPECT_GE(found, 0) << e.label << " is missing, out of order or not as the terminal shows it";
        if (found >= 0)
            at = found;
    }
    // Options are typed from the page: a "-" must stay the ASCII minus, not a hyphen.
    EXPECT_TRUE(page.text.contains(u"--magazine"_qs));
    EXPECT_FALSE(page.text.contains(QChar(0x2010))) << "a minus shown as a hyphen";
    EXPECT_TRUE(page.text.contains(u"yorukana-cli - "_qs)) << "the name line";
}

TEST(ManualPages, TheDesktopProgramsPageShowsTheSharedOptions)
{
    const Rendered page = RenderWithMan(cli::ProgramManualPage());
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.toStdString();
    EXPECT_TRUE(page.text.contains(AsShown(cli::OptionLines(cli::SharedOptions())))) << page.text.toStdString();
    EXPECT_TRUE(page.text.contains(u"yorukana-cli(1)"_qs));
}

// "help manual" prints the path of a manual that is there, and every link and picture
// inside it leads somewhere: a section of the page or a file installed beside it; so does
// every link of the other pages it links to.
TEST(Manual, HelpManualNamesTheManualAndItsLinksResolve)
{
    const test::CliResult r = test::RunCli({u"help"_qs, u"manual"_qs});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_TRUE(r.out.endsWith(u'\n'));
    const QString path = r.out.trimmed();
    ASSERT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(html.contains(u"<title>ヨルカナ マニュアル</title>"_qs));

    static const QRegularExpression reference(u"(?:href|src)=\"([^\"]+)\""_qs);
    int references = 0;
    QStringList pages{QFileInfo(path).fileName()};
    for (qsizetype p = 0; p < pages.size(); ++p) {
        QFile page(QFileInfo(path).dir().filePath(pages[p]));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << pages[p].toStdString();
        const QString text = QString::fromUtf8(page.readAll());
        for (const QRegularExpressionMatch& m : reference.globalMatch(text)) {
            const QString target = m.captured(1);
            ++references;
            const QString file = target.section(u'#', 0, 0);
            if (target.startsWith(u'#')) {
                EXPECT_TRUE(text.contains(u"id=\"" + target.mid(1) + u'"'))
                    << "no section " << target.toStdString() << " in " << pages[p].toStdString();
            } else if (!target.contains(u':')) {
                EXPECT_TRUE(QFileInfo::exists(QFileInfo(path).dir().filePath(file))) << "no file " << target.toStdString();
                if (file.endsWith(u".html") && !pages.contains(file))
                    pages << file;
            }
        }
    }
    EXPECT_GT(references, 0);
    EXPECT_TRUE(pages.contains(u"html-mail.html"_qs)) << "the page on HTML mail is linked";
}

}  // namespace
