// send: records an issue for the members a condition selects and sends it, as the send
// page's "メール送信" does; or, with --dry-run, writes the messages to files instead.

#include "cli/Command.h"
#include "cli/ConditionOption.h"
#include "cli/MagazineOption.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "sending/RecipientOutcomes.h"
#include "sending/SendChannels.h"
#include "sending/SendConfirmation.h"

#include <QDir>

namespace yorukana::cli {
namespace {

const char16_t* const kUpdateNames[] = {u"flag1", u"flag2", u"flag3", u"count1", u"count2", u"date1", u"date2"};

PostSendChoices TakeUpdateOption(Options& options)
{
    PostSendChoices choices{};
    const std::optional<QString> list = options.value(u"--update"_qs);
    if (!list)
        return choices;
    for (const QString& part : list->split(u',', Qt::SkipEmptyParts)) {
        bool known = false;
        for (size_t i = 0; i < choices.size(); ++i)
            if (part.trimmed().compare(QString::fromUtf16(kUpdateNames[i]), Qt::CaseInsensitive) == 0)
                choices[i] = known = true;
        if (!known)
            throw UsageError(u"--update takes flag1,flag2,flag3,count1,count2,date1,date2; not " + part);
    }
    return choices;
}

// Progress on standard error; a connection failure as the error box would say it.
class CliReporter final : public SendReporter {
public:
    explicit CliReporter(qint64 total) : bar_(u"send"_qs, total) {}
    void progress(int count) override { bar_.update(done_ += count); }
    void connectionFailed(const QString& text) override { failure_ = text; }
    void stoppedEarly(const QString& text) override { failure_ = text; }
    void ended() override {}
    void finish() { bar_.finish(); }
    const QString& failure() const { return failure_; }

private:
    ProgressBar bar_;
    qint64 done_ = 0;
    QString failure_;
};

// Some members' messages failed: the rest were sent, so this is neither done nor refused.
constexpr int kSomeFailed = 3;

// How the run ended for the members: a script or a publisher reading the terminal sees
// at once whether anyone is missing.
QString ClosingLine(const SendOutcome& outcome, qint64 left)
{
    QString line = u"送信結果: 受付 "_qs + QString::number(outcome.accepted) + u" 人、失敗 "
                   + QString::number(outcome.failed) + u" 人";
    if (outcome.unknown > 0)
        line += u"、結果不明 " + QString::number(outcome.unknown) + u" 人";
    if (outcome.skipped > 0)
        line += u"、アドレス不正で送信せず " + QString::number(outcome.skipped) + u" 人";
    if (left > 0)
        line += u"、未送信 " + QString::number(left) + u" 人";
    return line;
}

// What the run did, the issue's recipients left and where to go on; the exit code.
int Report(const SendOutcome& outcome, CliReporter& reporter, int magIdx, int magCnt)
{
    reporter.finish();
    PrintLine(u"発行番号: " + QString::number(magCnt));
    const RecipientCounts counts = CountRecipients(magIdx, magCnt);
    const QString resume = u"残りは " + ResumeCommand(magCnt) + u" で送信できます。";
    if (!outcome.connected && !reporter.failure().isEmpty())
        throw CommandError(reporter.failure() + u'\n' + resume);
    PrintLine(ClosingLine(outcome, counts.untried));
    if (!outcome.errorLogPath.isEmpty())
        PrintLine(u"エラーログ: " + QDir::toNativeSeparators(outcome.errorLogPath));
    if (!reporter.failure().isEmpty())
        throw CommandError(reporter.failure() + u'\n' + resume);
    if (outcome.failed > 0 || outcome.unknown > 0) {
        if (counts.failed + counts.unknown > 0)
            PrintError(u"失敗または結果不明のメンバーは " + ResumeCommand(magCnt)
                       + u" (結果不明も送るときは --include-unknown) で送り直せます。");
        return kSomeFailed;
    }
    return 0;
}

std::optional<int> IssueNumber(Options& options)
{
    const std::optional<QString> text = options.value(u"--resume"_qs);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int magCnt = text->toInt(&ok);
    if (!ok || magCnt <= 0)
        throw UsageError(u"--resume takes an issue number, not " + *text);
    return magCnt;
}

// The recipients of a recorded issue not yet accepted, with its recorded subject and body.
int Resume(Options& options, int magCnt)
{
    const bool yes = options.flag(u"--yes"_qs);
    ResumeChoice choice;
    choice.includeUnknown = options.flag(u"--include-unknown"_qs);
    choice.includeRefused = options.flag(u"--include-refused"_qs);
    options.expectNoMore();
    OpenDataStore();
    const std::optional<ResumeIssue> issue = ReadResumeIssue(magCnt);
    if (!issue)
        throw CommandError(u"発行番号 " + QString::number(magCnt) + u" の履歴はありません。");
    if (StoredSmtpServerName().isEmpty())
        throw CommandError(u"SMTPサーバが設定されていません。"_qs);
    if (const QString problem = StoredPasswordProblem(); !problem.isEmpty())
        throw CommandError(problem);
    const qint64 count = ResumeCount(issue->counts, choice);
    if (count == 0) {
        PrintLine(SendConfirmation::forResume(*issue, choice).lines().join(u'\n'));
        PrintLine(u"送信するメンバーはいません。"_qs);
        return 0;
    }
    RequireConfirmation(SendConfirmation::forResume(*issue, choice).question(), yes);
    CliReporter reporter(count);
    const std::atomic<bool> never{false};
    const SendOutcome outcome = SendIssue(SendJob{issue->magIdx, magCnt, choice}, SmtpChannelFactory(), reporter, never);
    return Report(outcome, reporter, issue->magIdx, magCnt);
}

int Run(const QStringList& arguments)
{
    Options options(arguments);
    if (const std::optional<int> magCnt = IssueNumber(options))
        return Resume(options, *magCnt);
    const bool yes = options.flag(u"--yes"_qs);
    const std::optional<QString> dryRun = options.value(u"--dry-run"_qs);
    const QString subject = options.require(u"--subject"_qs);
    const QString body = ReadTextFile(options.require(u"--body-file"_qs));
    const PostSendChoices choices = TakeUpdateOption(options);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const ConditionInputs inputs = TakeConditionOptions(options, magazine);
    options.expectNoMore();

    SendCheck check;
    check.checkServer = !dryRun;  // a dry run connects to nothing
    check.smtpServer = dryRun ? QString() : StoredSmtpServerName();
    check.magazine = magazine.magIdx;
    check.subject = subject;
    check.body = body;
    check.condition = inputs.condition;
    check.choice = inputs.choice;
    check.freeSql = inputs.freeSql;
    if (!dryRun)
        check.passwordProblem = StoredPasswordProblem();
    RefuseIfNotSendable(check);

    const TargetCondition target = BuildTargetClause(inputs, magazine.magIdx, magazine.record.fieldNames);
    const qint64 count = CountTargets(target.clause);

    if (dryRun) {
        if (!QDir().mkpath(*dryRun))
            throw CommandError(u"cannot make the folder " + *dryRun);
        CliReporter reporter(count);
        const SendOutcome outcome =
            DryRunIssue(magazine.magIdx, target.clause, subject, body, DryRunChannelFactory(*dryRun), reporter);
        reporter.finish();
        if (!reporter.failure().isEmpty())
            throw CommandError(reporter.failure());
        PrintLine(u"条件: " + target.description);
        PrintLine(u"対象者: " + QString::number(count) + u" 人, メッセージ: " + QString::number(outcome.messagesSent)
                  + u" 通 -> " + QDir(*dryRun).absolutePath());
        for (const QString& line : outcome.errors)
            PrintError(line);
        return outcome.errors.isEmpty() ? 0 : 1;
    }

    IssueToRecord issue;
    issue.magIdx = magazine.magIdx;
    issue.target = target;
    issue.count = count;
    issue.subject = subject;
    issue.body = body;
    issue.choices = choices;
    RequireConfirmation(SendConfirmation::forIssue(issue, magazine.record.fieldNames).question(), yes);
    const int magCnt = RecordIssue(issue);

    CliReporter reporter(count);
    const std::atomic<bool> never{false};
    const SendOutcome outcome = SendIssue(magazine.magIdx, magCnt, SmtpChannelFactory(), reporter, never);
    return Report(outcome, reporter, magazine.magIdx, magCnt);
}

const QByteArray kUsage =
    QByteArray("send --magazine NAME|NUMBER --subject S --body-file F [condition] [--update LIST] [--dry-run DIR] "
               "[--yes]   send an issue\n"
               "send --resume ISSUE [--include-unknown] [--include-refused] [--yes]   send an issue to those not\n"
               "                    reached yet\n"
               "      Records the issue and its recipients, sends it through the stored server settings with a\n"
               "      progress bar on standard error, then prints the issue number, how many members the server\n"
               "      accepted, how many failed, how many are unknown and how many are left, and the error log,\n"
               "      if any. Each member's outcome is recorded as the server replies, batch by batch.\n"
               "      Exit 3 when some members failed or their outcome is unknown (they are in the error log);\n"
               "      exit 1 when the connection fails or the server stays away after a few new connections\n"
               "      (the members not reached are left for --resume).\n"
               "      --body-file F       the body, CP932 or UTF-8\n"
               "      --update LIST       post-send changes: flag1,flag2,flag3 on; count1,count2 up by one;\n"
               "                          date1,date2 set to today\n"
               "      --dry-run DIR       record nothing and connect nowhere: each message goes to DIR as\n"
               "                          NNNNNN.eml (the bytes that would follow DATA) and NNNNNN.rcpt (its\n"
               "                          envelope recipients)\n"
               "      --resume ISSUE      sends the recorded subject and body of the issue, in the same way, to\n"
               "                          its recipients not tried yet and those whose message failed (4xx, a lost\n"
               "                          connection); members paused since are left out. Records no new issue.\n"
               "      --include-unknown   with --resume: also those whose message went out without a verdict\n"
               "                          (a crash or a lost connection); they may get it twice\n"
               "      --include-refused   with --resume: also those the server refused (5xx)\n"
               "      --yes               answer the confirmation with yes\n")
    + kConditionUsage;

const Command command("send", kUsage.constData(), Run);

}  // namespace
}  // namespace yorukana::cli
