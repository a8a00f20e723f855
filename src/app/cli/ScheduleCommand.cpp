// schedule: the list of sends that go at a time of their own (send --at, and the rest of
// sends that a cap or the sending hours stopped), and the run that sends what is due. The
// system's own per-user timer runs `schedule run` at each time the list holds
// (sending/ScheduleTimer.h); every change here rebuilds it.

#include "cli/Command.h"
#include "cli/ConditionOption.h"
#include "cli/MagazineOption.h"
#include "cli/ScheduleOptions.h"
#include "cli/TableOutput.h"
#include "platform/TextFile.h"
#include "sending/Schedule.h"
#include "sending/ScheduleTimer.h"
#include "sending/SendChannels.h"
#include "sending/SendConfirmation.h"
#include "sending/SendPacing.h"
#include "sending/ServerSettings.h"
#include "store/MagazineRecord.h"

#include <QCoreApplication>

namespace yorukana::cli::schedule_command {
namespace {

// The number the form names, first after the subcommand (or last, after the options).
int NumberArgument(Options& options, const QString& what)
{
    // The leftover words, options included. In "12 --number 3" the first word is the number
    // wanted. In "--number 3 12" the last one is, because the word before it is no option. In
    // "--number 3" the 3 may belong to --number, so the command is refused. Callers take their own
    // options first to keep those values out of this choice.
    QStringList rest = options.positional();
    const bool first = !rest.isEmpty() && !rest.first().startsWith(u"--"_qs);
    const bool last = !first && rest.size() >= 1 && !rest.last().startsWith(u"--"_qs)
                      && (rest.size() == 1 || !rest[rest.size() - 2].startsWith(u"--"_qs));
    if (!first && !last)
        throw UsageError(what + u"を一つ指定してください"_qs);
    const QString word = first ? rest.takeFirst() : rest.takeLast();
    bool ok = false;
    const int n = word.toInt(&ok);
    // Entry and issue numbers both start above 0, so "0" and "-4" are refused here before the
    // store is opened.
    if (!ok || n <= 0)
        throw UsageError(what + u"を指定してください: "_qs + word);
    // Puts the words back without the number. The caller's object is replaced, and a later
    // expectNoMore no longer trips over the number.
    options = Options(rest);
    return n;
}

// Returns a copy of the entry as it is now. A run started by the timer may change the entry
// meanwhile, which is why the changes below are made by number and not through this copy.
ScheduleEntry RequireEntry(int id)
{
    std::optional<ScheduleEntry> entry = ReadScheduleEntry(id);
    if (!entry)
        throw CommandError(u"予約 "_qs + QString::number(id) + u" はありません (yorukana-cli schedule list)。");
    return *entry;
}

// For messages and questions: number and subject, as in 予約 5「件名」. Neither depends on the entry's
// state, so a copy read before a change still serves after it.
QString Named(const ScheduleEntry& entry)
{
    return u"予約 "_qs + QString::number(entry.id) + u"「" + entry.issue.subject + u"」";
}

// An Error of the logic, as the command's refusal.
template <typename Work>
auto Refusing(Work&& work)
{
    // Handlers are tried in order, so a StoreError leaves as itself before the second one could
    // turn it into a refusal. Returning work() directly also suits calls without a result, such as
    // the one in Time.
    try {
        return work();
    } catch (const StoreError&) {
        throw;
    } catch (const Error& e) {
        throw CommandError(e.text());
    }
}

// Progress on standard error, a line per entry on standard output.
class RunReporter final : public ScheduleRunReporter {
public:
    void entryStarting(const ScheduleEntry& entry, qint64 members) override
    {
        bar_.reset();
        bar_.emplace(u"予約 "_qs + QString::number(entry.id), members);
        // progress() delivers steps and the bar wants a running total, so the sum starts again
        // with each entry.
        done_ = 0;
    }
    void entryLine(const ScheduleEntry&, const QString& line) override
    {
        // The bar is closed before the line is printed, so the two do not mix on a terminal. From
        // here until the next entryStarting there is no bar, and progress() does nothing.
        if (bar_)
            bar_->finish();
        bar_.reset();
        PrintLine(line);
    }
    void progress(int count) override
    {
        if (bar_)
            bar_->update(done_ += count);
    }
    // Neither of these two prints anything. The outcome reaches the user through entryLine and
    // through the problem text in ExitCode.
    void connectionFailed(const QString&) override {}
    void stoppedEarly(const QString&) override {}
    void waiting(const QDateTime& until) override
    {
        // An invalid time says nothing about how long the wait is, so no message is made from it.
        if (until.isValid())
            PrintError(CapWaitText(until, QDateTime::currentDateTime()));
    }
    void waitingForTopOfHour(const QDateTime& until) override
    {
        PrintError(TopOfHourWaitText(until, QDateTime::currentDateTime()));
    }

private:
    // Holds a bar only while an entry is being sent.
    std::optional<ProgressBar> bar_;
    qint64 done_ = 0;
};

// The run itself went through, but some members failed or their result is unknown. Kept apart from
// 1 so that a script can tell this from an entry that was not sent.
constexpr int kSomeFailed = 3;

// The most serious result wins: a problem with the run, then a failed entry, then failed members.
// A run with both a failed entry and failed members in another one returns 1, not 3.
int ExitCode(const ScheduleRunResult& result)
{
    if (!result.problem.isEmpty()) {
        PrintError(result.problem);
        return 1;
    }
    if (result.failed > 0)
        return 1;
    return result.membersFailed ? kSomeFailed : 0;
}

// The form the timer starts. It asks nothing, as nobody may be there to answer, and it reads no
// options.
int RunDue(Options& options)
{
    options.expectNoMore();
    OpenDataStore();
    RunReporter reporter;
    // The run takes a flag that can ask it to stop. Nothing here ever sets it, so this run goes on
    // until its entries are dealt with.
    const std::atomic<bool> never{false};
    const ScheduleRunResult result = RunDueEntries(SmtpChannelFactory(), reporter, never);
    // All four counts have to be 0. An entry that was held, postponed or taken is not the same as
    // having none, and this line would mislead.
    if (result.problem.isEmpty() && result.sent + result.held + result.postponed + result.taken == 0)
        PrintLine(u"送信する予約はありません。"_qs);
    // The run may have finished or moved entries, so the old wake-up times no longer fit. It
    // stands before ExitCode so that a run with a problem leaves a rebuilt timer too.
    RebuildTimerAndTell();
    return ExitCode(result);
}

int List(Options& options)
{
    const TableFormat format = TakeTableFormat(options);
    const bool all = options.flag(u"--all"_qs);
    options.expectNoMore();
    OpenDataStore();
    const std::vector<ScheduleEntry> entries = ReadScheduleEntries(all);
    TableWriter table(format, {u"番号"_qs, u"予定時刻"_qs, u"マガジン"_qs, u"件名"_qs, u"種類"_qs, u"状態"_qs,
                               u"対象"_qs, u"発行番号"_qs});
    // Becomes true with the first entry that waits for its time. Held and finished ones do not
    // count, since they give no reason for the advice below.
    bool waits = false;
    for (const ScheduleEntry& entry : entries) {
        const bool done = entry.state == ScheduleState::Done;
        waits = waits || entry.state == ScheduleState::Waiting;
        // Eight cells for the eight headings above, in the same order. The number of members is
        // worked out at this moment for entries still to be sent, and left empty for sent ones;
        // the issue number appears once the entry has been recorded.
        table.row({QString::number(entry.id), ScheduleTimeShown(entry.dueAt), entry.magazine, entry.issue.subject,
                   ScheduleKindText(entry.kind), ScheduleStateText(entry),
                   done ? QString() : QString::number(ScheduleMembersNow(entry)),
                   entry.recorded() ? QString::number(entry.magCnt) : QString()});
    }
    table.finish();
    // systemd is asked about only if something waits. The advice goes through PrintError to stay
    // out of the table's own output.
    if (waits && !UserSystemdRuns())
        PrintError(u"ユーザーの systemd が動いていないため、予約はヨルカナ (デスクトップ) を開いている間だけ送信されます"
                   u" (yorukana-cli schedule timer で、有効にする方法を表示します)。"_qs);
    return 0;
}

int SendNow(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    const int id = NumberArgument(options, u"予約の番号"_qs);
    options.expectNoMore();
    OpenDataStore();
    const ScheduleEntry entry = RequireEntry(id);
    // Just the finished state is refused here. Held entries pass, as this command is one of the
    // ways to release them.
    if (entry.state == ScheduleState::Done)
        throw CommandError(Named(entry) + u" は送信済みです。");
    // Building the question can itself be refused, hence the wrapper. With --yes it is not built
    // at all, and whatever stands against sending has to come from RunEntryNow.
    if (!yes)
        RequireConfirmation(Refusing([&] { return SendNowQuestion(entry); }), yes);
    RunReporter reporter;
    const std::atomic<bool> never{false};
    const ScheduleRunResult result = RunEntryNow(id, SmtpChannelFactory(), reporter, never);
    // The entry may have left the list or changed its state, whatever the outcome, so the timer is
    // rebuilt before the exit code is returned.
    RebuildTimerAndTell();
    return ExitCode(result);
}

int Time(Options& options)
{
    // Taken before the number, so that the date after --at cannot be mistaken for it. Its absence
    // is reported further down, after the number and leftover words have been checked.
    const std::optional<QDateTime> at = TakeAtOption(options);
    const int id = NumberArgument(options, u"予約の番号"_qs);
    options.expectNoMore();
    if (!at)
        throw UsageError(u"--at で新しい日時を指定してください"_qs);
    OpenDataStore();
    const ScheduleEntry entry = RequireEntry(id);
    // A time that is not accepted ends the command here, before the message and the timer. The
    // current time is passed in as UTC, while the user types and reads local time.
    Refusing([&] { MoveScheduleEntry(id, *at, QDateTime::currentDateTimeUtc()); });
    PrintLine(Named(entry) + u" は " + ScheduleTimeShown(*at) + u" に送信します。");
    RebuildTimerAndTell();
    return 0;
}

// Whether any option of the condition was given: only then is the condition replaced.
bool GivesCondition(const Options& options)
{
    // Looks without taking, so TakeConditionOptions still finds the words afterwards. Both
    // "--field x" and "--field=x" count; the "=" in the test keeps a longer name such as
    // "--fields" from matching.
    for (const QString& word : options.positional())
        for (const char16_t* name : {u"--condition", u"--date", u"--month-day", u"--number", u"--field", u"--where"})
            if (word == QString::fromUtf16(name) || word.startsWith(QString::fromUtf16(name) + u'='))
                return true;
    return false;
}

// In the order of PostSendChoices: the name at position i switches choices[i], so "flag3" sets
// choices[2]. The list must not be shorter than that array, which bounds the loop below.
const char16_t* const kUpdateNames[] = {u"flag1", u"flag2", u"flag3", u"count1", u"count2", u"date1", u"date2"};

PostSendChoices UpdateChoices(const QString& list)
{
    // Starts with everything off, so the list replaces the earlier choices and does not add to
    // them. "none" and an empty text both leave all off, and "none,flag1" gives flag1 alone.
    PostSendChoices choices{};
    for (const QString& part : list.split(u',', Qt::SkipEmptyParts)) {
        bool known = false;
        for (size_t i = 0; i < choices.size(); ++i)
            if (part.trimmed().compare(QString::fromUtf16(kUpdateNames[i]), Qt::CaseInsensitive) == 0)
                choices[i] = known = true;
        // Field names are accepted in any case, as "Flag1", but "none" has to be in lower case.
        if (!known && part.trimmed() != u"none"_qs)
            throw UsageError(u"--update には flag1,flag2,flag3,count1,count2,date1,date2 か none を指定してください: "
                             + part);
    }
    return choices;
}

// Builds the changed issue in a copy, checks and shows it as a whole, and stores it only after the
// confirmation. Until then the entry in the list is untouched.
int Edit(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    const std::optional<QString> subject = options.value(u"--subject"_qs);
    const std::optional<QString> bodyFile = options.value(u"--body-file"_qs);
    const std::optional<QString> updates = options.value(u"--update"_qs);
    // The condition's options are still among the words here, which is the case NumberArgument has
    // to sort out with the number before or after them.
    const int id = NumberArgument(options, u"予約の番号"_qs);
    OpenDataStore();
    const ScheduleEntry entry = RequireEntry(id);
    const std::optional<MagazineRecord> magazine = ReadMagazine(entry.magIdx);
    if (!magazine)
        throw CommandError(u"マガジン (番号 "_qs + QString::number(entry.magIdx) + u") がありません。");
    ScheduledIssue issue = entry.issue;
    // Reading a condition needs the magazine, so expectNoMore can only follow once the store is
    // open. Without any such option the entry's own condition stays in the copy.
    if (GivesCondition(options))
        issue.condition = TakeConditionOptions(options, StoredMagazine{entry.magIdx, *magazine});
    options.expectNoMore();
    if (subject)
        issue.subject = *subject;
    // The file is read after the leftover options have been refused, so a mistyped option is
    // reported before a missing file.
    if (bodyFile)
        issue.body = ReadTextFile(*bodyFile);
    if (updates)
        issue.choices = UpdateChoices(*updates);
    // The complete issue is checked even if one field changed, with the values the entry would
    // have afterwards.
    SendCheck check;
    check.checkServer = false;  // checked again when it goes
    check.magazine = entry.magIdx;
    check.subject = issue.subject;
    check.body = issue.body;
    check.condition = issue.condition.condition;
    check.choice = issue.condition.choice;
    check.freeSql = issue.condition.freeSql;
    RefuseIfNotSendable(check);
    // Filled to build the question's text; this function records no issue with it.
    IssueToRecord shown;
    shown.magIdx = entry.magIdx;
    shown.target = BuildTargetClause(issue.condition, entry.magIdx, magazine->fieldNames);
    // A count for the moment of asking. The line added below says so, because the members are
    // chosen anew when the entry is sent.
    shown.count = CountTargets(shown.target.clause);
    shown.subject = issue.subject;
    shown.body = issue.body;
    shown.choices = issue.choices;
    shown.html = issue.html;
    SendConfirmation confirmation = SendConfirmation::forIssue(shown, magazine->fieldNames);
    confirmation.addLine(u"条件は送信するときに評価します。いまの対象者は "_qs + QString::number(shown.count) + u" 人です。");
    RequireConfirmation(Named(entry) + u" を次の内容に変えて、" + ScheduleTimeShown(entry.dueAt) + u" に送信します。\r\n"
                            + confirmation.question(),
                        yes);
    // The entry keeps its due time, so the times the timer has to wake at stay the same and no
    // rebuild follows.
    Refusing([&] { EditScheduledIssue(id, issue); });
    PrintLine(u"予約 "_qs + QString::number(id) + u" を変えました。");
    return 0;
}

int Cancel(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    const int id = NumberArgument(options, u"予約の番号"_qs);
    options.expectNoMore();
    OpenDataStore();
    const ScheduleEntry entry = RequireEntry(id);
    RequireConfirmation(Named(entry) + u" を取り消します。よろしいですか？", yes);
    // The help says that an entry being sent cannot be cancelled. Such a refusal comes from this
    // call, and so also covers a sending that began while the question was open.
    Refusing([&] { CancelScheduleEntry(id); });
    // `entry` is the copy from before the cancellation, so its subject and issue number can still
    // be shown. A recorded issue outlives its entry, and the message says where it remains.
    PrintLine(Named(entry) + u" を取り消しました。"
              + (entry.recorded() ? u" 発行番号 "_qs + QString::number(entry.magCnt) + u" は履歴に残ります。" : QString()));
    RebuildTimerAndTell();
    return 0;
}

int Confirm(Options& options)
{
    const int id = NumberArgument(options, u"予約の番号"_qs);
    options.expectNoMore();
    OpenDataStore();
    const ScheduleEntry entry = RequireEntry(id);
    // The new state decides the message. By the help, an entry due at 10:00 with a grace of 60
    // minutes stays held when it is confirmed at 11:30, and goes back to its due time when it is
    // confirmed before then.
    const ScheduleState state =
        Refusing([&] { return ConfirmRestoredEntry(id, QDateTime::currentDateTimeUtc(), LoadLateGraceMinutes()); });
    if (state == ScheduleState::HeldLate)
        PrintLine(Named(entry) + u" は予定時刻 (" + ScheduleTimeShown(entry.dueAt)
                  + u") を過ぎています。schedule send で今すぐ送るか、schedule time で時刻を変えるか、schedule cancel で"
                    u"取り消してください。");
    else
        PrintLine(Named(entry) + u" は " + ScheduleTimeShown(entry.dueAt) + u" に送信します。");
    // Needed for both answers, since either may have changed the entry's state.
    RebuildTimerAndTell();
    return 0;
}

int Resume(Options& options)
{
    // An issue number, not an entry number: the entry is about to be made.
    const int magCnt = NumberArgument(options, u"発行番号"_qs);
    options.expectNoMore();
    OpenDataStore();
    const std::optional<ResumeIssue> issue = ReadResumeIssue(magCnt);
    if (!issue)
        throw CommandError(u"発行番号 " + QString::number(magCnt) + u" の履歴はありません。");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An invalid time means that neither the caps nor the sending hours stand in the way. The
    // entry is then due now with the cause Publisher; otherwise it is due at the time returned,
    // with the cause Caps.
    const QDateTime allowed = SendingAllowedAt(LoadSendCaps(), LoadSendHours(), SystemClock());
    const int id = ContinueLater(issue->magIdx, magCnt, allowed.isValid() ? allowed : now,
                                 allowed.isValid() ? ScheduleCause::Caps : ScheduleCause::Publisher, {}, now);
    PrintLine(u"発行番号 "_qs + QString::number(magCnt) + u" の未送信分を、予約 " + QString::number(id) + u" として "
              + ScheduleTimeShown(allowed.isValid() ? allowed : now)
              + u" から、送信上限と送信する時間帯に合わせて送信します (schedule remove " + QString::number(magCnt)
              + u" で外せます)。");
    RebuildTimerAndTell();
    return 0;
}

int Remove(Options& options)
{
    const int magCnt = NumberArgument(options, u"発行番号"_qs);
    options.expectNoMore();
    OpenDataStore();
    // An old timer of the issue's own becomes an entry first, and goes with the others.
    RebuildTimerAndTell();
    // Counts the cancelled entries, as an issue can have more than one. Running ones are passed
    // over, so an issue whose only entry is being sent ends in the same refusal as one without
    // entries.
    int removed = 0;
    for (const ScheduleEntry& entry : ReadScheduleEntries())
        if (entry.magCnt == magCnt && entry.state != ScheduleState::Running) {
            Refusing([&] { CancelScheduleEntry(entry.id); });
            ++removed;
        }
    if (removed == 0)
        throw CommandError(u"発行番号 "_qs + QString::number(magCnt) + u" の続きは予約の一覧にありません。");
    PrintLine(u"発行番号 "_qs + QString::number(magCnt) + u" の続きを予約の一覧から外しました。");
    // The rebuild above still included the entries just cancelled, so a second one is needed to
    // drop their times.
    RebuildTimerAndTell();
    return 0;
}

// Calls RebuildScheduleTimer itself, where the other commands use RebuildTimerAndTell, because it
// prints the state that comes back.
int Timer(Options& options)
{
    options.expectNoMore();
    OpenDataStore();
    // The path of the running program is passed so that the timer can start this same program.
    const ScheduleTimerState state =
        Refusing([] { return RebuildScheduleTimer(QCoreApplication::applicationFilePath(), QDateTime::currentDateTimeUtc()); });
    // No path means that nothing waits and there is no timer, which is a normal result and not an
    // error.
    if (state.timerPath.isEmpty()) {
        PrintLine(u"待っている予約はないため、タイマーはありません。"_qs);
        return 0;
    }
    PrintLine(u"タイマー: "_qs + state.timerPath);
    for (const QDateTime& at : state.times)
        PrintLine(u"  "_qs + ScheduleTimeShown(at));
    // Empty advice means that the user's systemd will do the work. Otherwise its lines tell how to
    // enable that, and they are printed in place of the assurance.
    const QStringList advice = TimerAdvice(state);
    if (advice.isEmpty())
        PrintLine(u"ユーザーの systemd がこの時刻に schedule run を実行します。"_qs);
    for (const QString& line : advice)
        PrintLine(line);
    return 0;
}

// Defined above `command`, which reads it while it is being built.
const QString kEntryHelp = u"予約の番号 (schedule list の 番号)"_qs;

// `run` and `timer` list no options, and their functions call expectNoMore first thing, so any
// extra word is refused. The exit codes described for `run` are those of ExitCode above; a change
// there has to be carried over into this text.
const Command command(
    u"schedule"_qs, u"予約配信と、送信上限や送信する時間帯で止まった送信の続きを、ひとつの一覧とタイマーで送信します。"_qs,
    {
        {.name = u"list"_qs,
         .summary = u"予約の一覧を表示します。"_qs,
         .synopsis = u"[--all]"_qs,
         .options = {{u"--all"_qs, u"送信済みの予約も表示します"_qs}},
         .notes = u"見出しは 番号、予定時刻、マガジン、件名、種類 (予約、続き)、状態、対象 (いま送るとしたら送る人数)、\n"
                  u"発行番号 (記録した発行) です。状態が「予定時刻を過ぎています」「復元のため保留」「送信できませんでした」の\n"
                  u"予約は、schedule send で送るか、schedule cancel で取り消すまで送信しません。"_qs,
         .run = List,
         .output = Output::Table},
        {.name = u"run"_qs,
         .summary = u"予定時刻の来た予約を送信して終わります (タイマーが実行します)。"_qs,
         .notes = u"予定時刻の順に、一つずつストアに印を付けてから送ります。ほかの schedule run やデスクトップの\n"
                  u"ヨルカナが送信中の予約は送りません。送信中に終わったプログラムが残した予約は、記録した発行の\n"
                  u"未送信分として続けます (届いたメンバーにもう一度送ることはありません)。\n"
                  u"予定時刻を猶予 (接続情報、既定 60 分) より過ぎていた予約は送らずに「予定時刻を過ぎています」として\n"
                  u"保留します。送信上限や送信する時間帯で止まった送信は、送れる時刻に移します。\n"
                  u"送れなかった予約があれば終了コード 1、一部のメンバーが失敗したか結果不明なら 3 で終わります。"_qs,
         .run = RunDue},
        {.name = u"send"_qs,
         .summary = u"予約を今すぐ送信します (保留中の予約も)。"_qs,
         .synopsis = u"番号 [--yes]"_qs,
         .options = {{u"番号"_qs, kEntryHelp}, {u"--yes"_qs, u"確認に「はい」と答えます"_qs}},
         .notes = u"送信と同じ確認をします。条件はいま評価します。"_qs,
         .run = SendNow},
        {.name = u"time"_qs,
         .summary = u"予約の日時を変えます (保留も解きます)。"_qs,
         .synopsis = u"番号 --at \"YYYY-MM-DD HH:MM\""_qs,
         .options = {{u"番号"_qs, kEntryHelp}, {u"--at 日時"_qs, u"新しい日時 (この端末の時刻、過去は指定できません)"_qs}},
         .run = Time},
        {.name = u"edit"_qs,
         .summary = u"まだ記録していない予約の件名、本文、送信後の変更、条件を変えます。"_qs,
         .synopsis = u"番号 [--subject 件名] [--body-file ファイル] [--update 項目,...|none] [--yes] "_qs + kConditionSynopsis,
         .options = Joined({{{u"番号"_qs, kEntryHelp},
                             {u"--subject 件名"_qs, u"新しい件名"_qs},
                             {u"--body-file ファイル"_qs, u"新しい本文のファイル (CP932 か UTF-8)"_qs},
                             {u"--update 項目,..."_qs, u"送信後の変更 (send --update と同じ、none で変更なし)"_qs},
                             {u"--yes"_qs, u"確認に「はい」と答えます"_qs}},
                            ConditionOptions()}),
         .notes = u"条件の項目をひとつでも指定すると、条件をそれで置き換えます。指定しなければ条件はそのままです。"_qs,
         .run = Edit},
        {.name = u"cancel"_qs,
         .summary = u"予約を取り消します。"_qs,
         .synopsis = u"番号 [--yes]"_qs,
         .options = {{u"番号"_qs, kEntryHelp}, {u"--yes"_qs, u"確認に「はい」と答えます"_qs}},
         .notes = u"送信中の予約は取り消せません。記録済みの発行は履歴に残ります。"_qs,
         .run = Cancel},
        {.name = u"confirm"_qs,
         .summary = u"復元で保留した予約を、予定時刻に送信するように戻します。"_qs,
         .synopsis = u"番号"_qs,
         .options = {{u"番号"_qs, kEntryHelp}},
         .notes = u"予定時刻を猶予より過ぎていれば「予定時刻を過ぎています」として保留したままにします。"_qs,
         .run = Confirm},
        {.name = u"resume"_qs,
         .summary = u"発行の未送信分を、送信上限と送信する時間帯が許すときに送る予約を一覧に加えます。"_qs,
         .synopsis = u"発行番号"_qs,
         .options = {{u"発行番号"_qs, u"続きを送る発行"_qs}},
         .notes = u"送信上限や送信する時間帯で止まった送信は、この予約を自分で加えます。"_qs,
         .run = Resume},
        {.name = u"remove"_qs,
         .summary = u"発行の続きの予約を一覧から外します。"_qs,
         .synopsis = u"発行番号"_qs,
         .options = {{u"発行番号"_qs, u"続きを外す発行"_qs}},
         .run = Remove},
        {.name = u"timer"_qs,
         .summary = u"タイマーを予約の一覧から作り直し、起こす時刻と、ユーザーの systemd の様子を表示します。"_qs,
         .notes = u"$XDG_CONFIG_HOME/systemd/user (既定は ~/.config/systemd/user) にこのストアのサービスとタイマーを書き、\n"
                  u"systemctl --user で有効にします。ユーザーの systemd が動いていないときは、有効にする方法\n"
                  u"(loginctl enable-linger) を表示します。そのあいだ予約は、デスクトップのヨルカナを開いている間だけ\n"
                  u"送信されます。"_qs,
         .run = Timer},
    });

}  // namespace
}  // namespace yorukana::cli::schedule_command
