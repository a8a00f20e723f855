// schedule: finishing an issue that the day's sending cap stopped, without a manual step.
// The system's own per-user timers run `send --resume N --when-allowed`, rather than a
// scheduler of ours that would have to stay running: a systemd user service and timer,
// written into $XDG_CONFIG_HOME/systemd/user and enabled with `systemctl --user`.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "platform/Folders.h"
#include "platform/SystemText.h"
#include "sending/RecipientOutcomes.h"
#include "store/StoreIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace yorukana::cli::schedule_command {
namespace {

QString UnitFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + u"/.config";
    return config + u"/systemd/user/";
}

// The units of this store: two stores (a second data folder) may each schedule their
// issue 5, so the store's id is part of the name.
QString UnitPrefix()
{
    return u"yorukana-"_qs + ReadStoreIdentity().id.left(8) + u"-resume-";
}

QString UnitName(int magCnt)
{
    return UnitPrefix() + QString::number(magCnt);
}

// One word of ExecStart: in double quotes, with the characters systemd would otherwise
// read as a quote's end, an escape, a specifier or a variable written out.
QString UnitWord(const QString& word)
{
    for (const QChar c : word)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw CommandError(u"制御文字を含むパスはタイマーに書けません: "_qs + word);
    QString quoted;
    for (const QChar c : word) {
        if (c == u'\\' || c == u'"')
            quoted += u'\\';
        else if (c == u'%' || c == u'$')
            quoted += c;  // "%%" and "$$" are a literal % and $
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

QString ServiceText(int magCnt)
{
    const QStringList command = {QCoreApplication::applicationFilePath(),
                                 u"--data-dir"_qs,
                                 QDir(DataFolder()).absolutePath(),
                                 u"--documents-dir"_qs,
                                 QDir(DocumentsFolder()).absolutePath(),
                                 u"send"_qs,
                                 u"--resume"_qs,
                                 QString::number(magCnt),
                                 u"--when-allowed"_qs,
                                 u"--yes"_qs};
    QStringList words;
    for (const QString& word : command)
        words << UnitWord(word);
    return u"[Unit]\n"
           u"Description=ヨルカナ: 発行番号 "_qs
           + QString::number(magCnt)
           + u" の未送信分を送信上限に合わせて送信\n\n"
             u"[Service]\n"
             u"Type=oneshot\n"
             u"ExecStart="
           + words.join(u' ') + u'\n';
}

QString TimerText(int magCnt)
{
    return u"[Unit]\n"
           u"Description=ヨルカナ: 発行番号 "_qs
           + QString::number(magCnt)
           + u" の未送信分を 1 時間ごとに送信\n\n"
             u"[Timer]\n"
             u"OnCalendar=hourly\n"
             u"Persistent=true\n\n"
             u"[Install]\n"
             u"WantedBy=timers.target\n";
}

void WriteUnit(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.flush() || !file.commit())
        throw CommandError(FileFailureText(u"書き込めません"_qs, path, file));
}

// Runs `systemctl --user ARGS`; empty when it did, else why not.
QString Systemctl(const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(u"systemctl"_qs);
    if (program.isEmpty())
        return u"systemctl が見つかりません"_qs;
    QProcess process;
    process.start(program, QStringList{u"--user"_qs} + arguments);
    if (!process.waitForStarted(5000))
        return u"systemctl を起動できません"_qs;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return u"systemctl が応答しません"_qs;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return ReasonWithLibraryText(u"systemctl が失敗しました (終了コード "_qs + QString::number(process.exitCode()) + u')',
                                     QString::fromLocal8Bit(process.readAllStandardError()).simplified());
    return {};
}

int IssueArgument(Options& options)
{
    const QStringList rest = options.positional();
    if (rest.size() != 1)
        throw UsageError(u"発行番号を一つ指定してください"_qs);
    bool ok = false;
    const int magCnt = rest.first().toInt(&ok);
    if (!ok || magCnt <= 0)
        throw UsageError(u"発行番号を指定してください: "_qs + rest.first());
    return magCnt;
}

int Resume(Options& options)
{
    const int magCnt = IssueArgument(options);
    OpenDataStore();
    if (!ReadResumeIssue(magCnt))
        throw CommandError(u"発行番号 " + QString::number(magCnt) + u" の履歴はありません。");
    const QString folder = UnitFolder();
    if (!QDir().mkpath(folder))
        throw CommandError(FolderFailureText(folder));
    const QString name = UnitName(magCnt);
    WriteUnit(folder + name + u".service", ServiceText(magCnt));
    WriteUnit(folder + name + u".timer", TimerText(magCnt));
    PrintLine(u"タイマーを書きました: "_qs + folder + name + u".timer");
    QString problem = Systemctl({u"daemon-reload"_qs});
    if (problem.isEmpty())
        problem = Systemctl({u"enable"_qs, u"--now"_qs, name + u".timer"});
    if (!problem.isEmpty()) {
        PrintLine(u"タイマーを有効にできませんでした: " + problem + u"\n次のコマンドで有効にしてください:\n"
                  + u"systemctl --user daemon-reload && systemctl --user enable --now " + name + u".timer");
        return 0;
    }
    PrintLine(u"1 時間ごとに、送信上限が許す分だけ発行番号 "_qs + QString::number(magCnt)
              + u" の未送信分を送信します。送り終えたあとは何もしません (schedule remove " + QString::number(magCnt)
              + u" で外せます)。");
    return 0;
}

int Remove(Options& options)
{
    const int magCnt = IssueArgument(options);
    OpenDataStore();
    const QString folder = UnitFolder();
    const QString name = UnitName(magCnt);
    if (!QFileInfo::exists(folder + name + u".timer") && !QFileInfo::exists(folder + name + u".service"))
        throw CommandError(u"発行番号 "_qs + QString::number(magCnt) + u" のタイマーはありません。");
    const QString problem = Systemctl({u"disable"_qs, u"--now"_qs, name + u".timer"});
    for (const QString& suffix : {u".timer"_qs, u".service"_qs})
        if (QFileInfo::exists(folder + name + suffix) && !QFile::remove(folder + name + suffix))
            throw CommandError(u"ファイルを消せません: "_qs + folder + name + suffix);
    Systemctl({u"daemon-reload"_qs});
    PrintLine(u"発行番号 "_qs + QString::number(magCnt) + u" のタイマーを外しました。");
    if (!problem.isEmpty())
        PrintError(u"systemctl --user disable --now " + name + u".timer を実行できませんでした: " + problem);
    return 0;
}

int List(Options& options)
{
    const TableFormat format = TakeTableFormat(options);
    options.expectNoMore();
    OpenDataStore();
    const QString prefix = UnitPrefix();
    const QRegularExpression pattern(u"^"_qs + QRegularExpression::escape(prefix) + u"(\\d+)\\.timer$");
    std::vector<std::pair<int, QString>> timers;
    for (const QString& file : QDir(UnitFolder()).entryList({prefix + u"*.timer"}, QDir::Files)) {
        const QRegularExpressionMatch match = pattern.match(file);
        if (match.hasMatch())
            timers.emplace_back(match.captured(1).toInt(), UnitFolder() + file);
    }
    std::sort(timers.begin(), timers.end());
    TableWriter table(format, {u"発行番号"_qs, u"未送信"_qs, u"タイマー"_qs});
    for (const auto& [magCnt, path] : timers) {
        const std::optional<ResumeIssue> issue = ReadResumeIssue(magCnt);
        table.row({QString::number(magCnt), issue ? QString::number(issue->counts.untried) : QString(), path});
    }
    table.finish();
    return 0;
}

const Command command(
    u"schedule"_qs, u"送信上限で止まった発行の残りを、systemd のユーザータイマーで自動的に送信します。"_qs,
    {
        {.name = u"resume"_qs,
         .summary = u"発行の未送信分を 1 時間ごとに send --resume --when-allowed で送るタイマーを書き、有効にします。"_qs,
         .synopsis = u"発行番号"_qs,
         .options = {{u"発行番号"_qs, u"続きを送る発行"_qs}},
         .notes = u"$XDG_CONFIG_HOME/systemd/user (既定は ~/.config/systemd/user) にサービスとタイマーを書き、\n"
                  u"systemctl --user で有効にします。systemctl が使えないときはそう表示し、実行するコマンドを示します。\n"
                  u"送り終えたあとのタイマーは何もせずに終わります。schedule remove で外してください。"_qs,
         .run = Resume},
        {.name = u"remove"_qs,
         .summary = u"発行のタイマーを止めて消します。"_qs,
         .synopsis = u"発行番号"_qs,
         .options = {{u"発行番号"_qs, u"タイマーを外す発行"_qs}},
         .run = Remove},
        {.name = u"list"_qs,
         .summary = u"このストアのタイマーを一覧にします。"_qs,
         .notes = u"見出しは 発行番号、未送信、タイマー です。"_qs,
         .run = List,
         .output = Output::Table},
    });

}  // namespace
}  // namespace yorukana::cli::schedule_command
