#include "cli/ManualPages.h"

#include "cli/Registry.h"
#include "platform/ProgramVersion.h"

namespace yorukana::cli {
namespace {

// One line of text as roff shows it: a backslash and a minus as themselves (a bare "-"
// may come out as a hyphen, which a pasted option would not match), and no line taken
// for a request.
QString RoffLine(QString line)
{
    line.replace(u'\\', u"\\e"_qs);
    line.replace(u'-', u"\\-"_qs);
    if (line.startsWith(u'.') || line.startsWith(u'\''))
        line.prepend(u"\\&");
    return line;
}

// Text kept as the terminal shows it: no filling, no hyphenation, the columns as printed.
QString Verbatim(const QString& text)
{
    QString roff = u".nf\n"_qs;
    QStringList lines = text.split(u'\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : lines)
        roff += RoffLine(line) + u'\n';
    return roff + u".fi\n";
}

QString Heading(const QString& name)
{
    const ProgramVersion v = RunningVersion();
    return u".TH " + name.toUpper().replace(u'-', u"\\-"_qs) + u" 1 \"\" \"yorukana "
        + QString::asprintf("%d.%d.%d", v.major, v.minor, v.release) + u"\" \"ヨルカナ\"\n"
        // Japanese has no spaces to stretch: left-aligned lines, and no hyphen cutting a
        // word such as "Error" in two.
        + u".nh\n.ad l\n";
}

// The line of the overview that starts with `head` ("使い方: "), without the head.
QString OverviewLine(const QString& head)
{
    for (const QString& line : OverviewHelp().split(u'\n'))
        if (line.startsWith(head))
            return line.mid(head.size());
    return {};
}

}  // namespace

QString CliManualPage()
{
    QString page = Heading(u"yorukana-cli"_qs);
    page += u".SH 名前\n" + RoffLine(u"yorukana-cli - " + OverviewLine(u"yorukana-cli: "_qs)) + u'\n';
    page += u".SH 書式\n" + Verbatim(OverviewLine(u"使い方: "_qs));
    page += u".SH 説明\n" + Verbatim(OverviewHelp());
    page += u".SH コマンド\n";
    for (const auto& [name, command] : Registry()) {
        page += u".SS " + RoffLine(name) + u'\n' + Verbatim(CommandHelp(command));
        if (command.forms.size() > 1)
            for (const Subcommand& form : command.forms)
                page += u".PP\n" + Verbatim(FormHelp(command, form));
    }
    page += u".SH 関連項目\n" + Verbatim(u"yorukana(1)\nHTML のマニュアル: その場所は「yorukana-cli help manual」が表示します。"_qs);
    return page;
}

QString ProgramManualPage()
{
    QString page = Heading(u"yorukana"_qs);
    page += u".SH 名前\n" + RoffLine(u"yorukana - 日本語のメールマガジンを発行するデスクトッププログラム"_qs) + u'\n';
    page += u".SH 書式\n" + Verbatim(u"yorukana [--data-dir フォルダ] [--documents-dir フォルダ] [--update-server URL]"_qs);
    // Lines broken by hand: groff finds no break inside Japanese text.
    page += u".SH 説明\n"
        + Verbatim(u"一人の発行者が、複数のマガジンとそのメンバーを管理し、メンバーごとの差し込み項目を\n"
                   u"入れた号を書いて、SMTP サーバーから ISO-2022-JP のメールとして送り、送った号と受信者を\n"
                   u"すべて記録します。\n\n"
                   u"ストアは最初に「yorukana-cli init」で作ります。ストアがないと、プログラムは\n"
                   u"「Application Error! DB Open Error」と表示して終わります。\n\n"
                   u"使い方は、メニューの「ヘルプ」→「目次」で開くマニュアル (HTML) にあります。"_qs);
    page += u".SH オプション\n" + Verbatim(OptionLines(SharedOptions()));
    page += u".SH ファイル\n"
        + Verbatim(OptionLines({
            {u"$XDG_DATA_HOME/quenlit/Yorukana2/Yorukana.db"_qs, u"ストア (データフォルダの中)"_qs},
            {u"$XDG_DATA_HOME/quenlit/Yorukana2/sign/"_qs, u"署名ファイル"_qs},
            {u"$XDG_DATA_HOME/quenlit/Yorukana2/where/"_qs, u"条件式のファイル"_qs},
            {u"~/.config/quenlit/DiviRidozave2.conf"_qs,
             u"ウィンドウの大きさ、一覧の列の幅などの設定 (既定のデータフォルダのとき。ほかのデータフォルダでは\n"
             u"その中の DiviRidozave2.conf)"_qs},
            {u"ドキュメントフォルダ/ヨルカナ/"_qs, u"送信エラーログ、返送処理のログ、インポートログ (UTF-8)"_qs},
            {u"ドキュメントフォルダ/ヨルカナ アップデートファイル/"_qs, u"アップデートファイル"_qs},
        }));
    page += u".SH 関連項目\n" + RoffLine(u"yorukana-cli(1)"_qs) + u'\n';
    return page;
}

}  // namespace yorukana::cli
