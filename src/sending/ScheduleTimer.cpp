#include "sending/ScheduleTimer.h"

#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/SystemText.h"
#include "sending/RecipientOutcomes.h"
#include "sending/Schedule.h"
#include "sending/SendPacing.h"
#include "sending/ServerSettings.h"
#include "store/CommonRows.h"
#include "store/StoreIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace yorukana {
namespace {

// One word of ExecStart: in double quotes, with the characters systemd would otherwise
// read as a quote's end, an escape, a specifier or a variable written out.
QString UnitWord(const QString& word)
{
    for (const QChar c : word)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw Error(u"制御文字を含むパスはタイマーに書けません: "_qs + word);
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

QString StoreTag()
{
    return ReadStoreIdentity().id.left(8);
}

// The tag of a store that has its id already: a store without one never named a timer,
// and looking at the timers must not give it one (a restore compares the rows it left).
std::optional<QString> ExistingStoreTag()
{
    const std::optional<CommonRow> row = ReadCommonRow(kStoreIdentityRow, 0);
    if (!row || row->texts[0].isEmpty())
        return std::nullopt;
    return row->texts[0].left(8);
}

// Writes the file unless it holds the text already; whether it changed.
bool WriteUnit(const QString& path, const QString& text)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text.toUtf8())
        return false;
    existing.close();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.flush() || !file.commit())
        throw Error(FileFailureText(u"書き込めません"_qs, path, file));
    return true;
}

void RemoveUnit(const QString& path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw Error(u"ファイルを消せません: "_qs + path);
}

// Runs a program of the user's systemd; empty when it did, else why not.
QString RunTool(const QString& name, const QStringList& arguments, QString* output = nullptr)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty())
        return name + u" が見つかりません";
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return name + u" を起動できません";
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return name + u" が応答しません";
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return ReasonWithLibraryText(name + u" が失敗しました (終了コード " + QString::number(process.exitCode()) + u')',
                                     QString::fromLocal8Bit(process.readAllStandardError()).simplified());
    return {};
}

QString Systemctl(const QStringList& arguments)
{
    return RunTool(u"systemctl"_qs, QStringList{u"--user"_qs} + arguments);
}

QString UserName()
{
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// Whether logind keeps the user's systemd running without a login; nullopt when it
// cannot say (no logind).
std::optional<bool> Lingers()
{
    QString answer;
    if (!RunTool(u"loginctl"_qs, {u"show-user"_qs, UserName(), u"--property=Linger"_qs, u"--value"_qs}, &answer).isEmpty())
        return std::nullopt;
    return answer == u"yes"_qs;
}

// The timers each issue once had of its own ("schedule resume" before the list) become
// entries of the list: the list's one timer runs them.
QList<int> TurnOldTimersIntoEntries(const QString& folder, const QString& tag, const QDateTime& now)
{
    const QString prefix = u"yorukana-"_qs + tag + u"-resume-";
    const QRegularExpression pattern(u"^"_qs + QRegularExpression::escape(prefix) + u"(\\d+)\\.timer$");
    QList<int> issues;
    for (const QString& file : QDir(folder).entryList({prefix + u"*.timer"}, QDir::Files)) {
        const QRegularExpressionMatch match = pattern.match(file);
        if (!match.hasMatch())
            continue;
        const int magCnt = match.captured(1).toInt();
        if (const std::optional<ResumeIssue> issue = ReadResumeIssue(magCnt); issue && issue->counts.untried > 0) {
            SendClock& clock = SystemClock();
            const QDateTime allowed = SendingAllowedAt(LoadSendCaps(), LoadSendHours(), clock);
            ContinueLater(issue->magIdx, magCnt, allowed.isValid() ? allowed : now, ScheduleCause::Caps, {}, now);
        }
        const QString name = prefix + QString::number(magCnt);
        Systemctl({u"disable"_qs, u"--now"_qs, name + u".timer"});
        RemoveUnit(folder + name + u".timer");
        RemoveUnit(folder + name + u".service");
        issues << magCnt;
    }
    return issues;
}

}  // namespace

QString ScheduleUnitFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + u"/.config";
    return config + u"/systemd/user/";
}

QString ScheduleUnitName()
{
    return u"yorukana-"_qs + StoreTag() + u"-schedule";
}

QString ScheduleServiceText(const QString& program, const QString& dataFolder, const QString& documentsFolder)
{
    const QStringList command = {program,
                                 u"--data-dir"_qs,
                                 QDir(dataFolder).absolutePath(),
                                 u"--documents-dir"_qs,
                                 QDir(documentsFolder).absolutePath(),
                                 u"schedule"_qs,
                                 u"run"_qs};
    QStringList words;
    for (const QString& word : command)
        words << UnitWord(word);
    return u"[Unit]\n"
           u"Description=ヨルカナ: 予約配信と送信の続きを送信\n\n"
           u"[Service]\n"
           u"Type=oneshot\n"
           u"ExecStart="_qs
        + words.join(u' ') + u'\n';
}

QString ScheduleTimerText(const std::vector<QDateTime>& times)
{
    QString text = u"[Unit]\n"
                   u"Description=ヨルカナ: 予約配信の時刻\n\n"
                   u"[Timer]\n"_qs;
    for (const QDateTime& at : times)
        text += u"OnCalendar=" + at.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_qs) + u" UTC\n";
    // On time, not within the minute systemd takes by default; a time missed while the
    // computer was off runs at the next start, where a late entry is held, not sent.
    text += u"AccuracySec=1s\n"
            u"Persistent=true\n"
            u"Unit="_qs
        + ScheduleUnitName()
        + u".service\n\n"
          u"[Install]\n"
          u"WantedBy=timers.target\n";
    return text;
}

ScheduleTimerState RebuildScheduleTimer(const QString& program, const QDateTime& now)
{
    ScheduleTimerState state;
    const QString folder = ScheduleUnitFolder();
    const std::optional<QString> tag = ExistingStoreTag();
    if (tag)
        state.turnedIntoEntries = TurnOldTimersIntoEntries(folder, *tag, now);
    state.times = ScheduleWakeTimes(now);
    if (state.times.size() > size_t(kTimerTimes))
        state.times.resize(kTimerTimes);
    if (state.times.empty() && !tag) {
        state.enabled = true;
        return state;
    }
    const QString name = ScheduleUnitName();
    const QString timer = folder + name + u".timer";
    const QString service = folder + name + u".service";
    if (state.times.empty()) {
        if (QFileInfo::exists(timer) || QFileInfo::exists(service)) {
            state.problem = Systemctl({u"disable"_qs, u"--now"_qs, name + u".timer"});
            RemoveUnit(timer);
            RemoveUnit(service);
            Systemctl({u"daemon-reload"_qs});
        }
        state.enabled = state.problem.isEmpty();
        return state;
    }
    if (!QDir().mkpath(folder))
        throw Error(FolderFailureText(folder));
    const bool serviceChanged = WriteUnit(service, ScheduleServiceText(program, DataFolder(), DocumentsFolder()));
    const bool timerChanged = WriteUnit(timer, ScheduleTimerText(state.times));
    state.timerPath = timer;
    if (serviceChanged || timerChanged)
        state.problem = Systemctl({u"daemon-reload"_qs});
    if (state.problem.isEmpty())
        state.problem = Systemctl({u"enable"_qs, u"--now"_qs, name + u".timer"});
    // A timer already running keeps its old times until it starts again.
    if (state.problem.isEmpty() && timerChanged)
        state.problem = Systemctl({u"restart"_qs, name + u".timer"});
    state.enabled = state.problem.isEmpty();
    if (state.enabled)
        state.lingerOff = Lingers() == false;
    return state;
}

QString CommandLineProgramBeside(const QString& desktopProgram)
{
    return QFileInfo(desktopProgram).absolutePath() + u"/yorukana-cli";
}

QStringList TimerAdvice(const ScheduleTimerState& state)
{
    const QString user = UserName().isEmpty() ? u"ユーザー名"_qs : UserName();
    if (state.timerPath.isEmpty())
        return {};
    if (!state.enabled)
        return {u"タイマーを有効にできませんでした: "_qs + state.problem,
                u"ユーザーの systemd が動いていないため、予約はヨルカナ (デスクトップ) を開いている間だけ送信されます。"_qs,
                u"閉じていても送信するには、ユーザーの systemd が動くようにしてください: loginctl enable-linger "_qs + user
                    + u" (許可を求められたら sudo を付けて) を実行してログインし直し、yorukana-cli schedule timer で"
                      u"タイマーを作り直します。"};
    if (state.lingerOff)
        return {u"ユーザーの systemd はログインしている間だけ動きます。ログアウト中も予約を送信するには loginctl enable-linger "_qs
                + user + u" (許可を求められたら sudo を付けて) を実行してください。"};
    return {};
}

bool UserSystemdRuns()
{
    QString answer;
    RunTool(u"systemctl"_qs, {u"--user"_qs, u"is-system-running"_qs}, &answer);
    // "degraded" runs timers as well as "running" does.
    return answer == u"running"_qs || answer == u"degraded"_qs;
}

}  // namespace yorukana
