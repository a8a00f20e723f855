// send: records an issue for the members a condition selects and sends it, as the send
// page's "メール送信" does; or, with --dry-run, writes the messages to files instead.

#include "cli/Command.h"
#include "cli/ConditionOption.h"
#include "cli/MagazineOption.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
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
QString ClosingLine(const SendOutcome& outcome)
{
    QString line = u"送信結果: 受付 "_qs + QString::number(outcome.accepted) + u" 人、失敗 "
                   + QString::number(outcome.failed) + u" 人";
    if (outcome.skipped > 0)
        line += u"、アドレス不正で送信せず " + QString::number(outcome.skipped) + u" 人";
    return line;
}

int Run(const QStringList& arguments)
{
    Options options(arguments);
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
        for (const QString& line :
             MailFormLines(PreviewMailForms(magazine.magIdx, target.clause, subject, body)))
            PrintLine(line);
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
    // With --yes nothing is asked, so the messages need not be looked at beforehand.
    if (!yes) {
        const MailForms forms = PreviewMailForms(magazine.magIdx, target.clause, subject, body);
        RequireConfirmation(SendConfirmation::forIssue(issue, magazine.record.fieldNames, forms).question(), yes);
    }
    const int magCnt = RecordIssue(issue);
    if (magCnt <= 0)
        throw CommandError(u"発行を記録できませんでした。何も送信していません。"_qs);

    CliReporter reporter(count);
    const std::atomic<bool> never{false};
    const SendOutcome outcome = SendIssue(magazine.magIdx, magCnt, SmtpChannelFactory(), reporter, never);
    reporter.finish();
    PrintLine(u"発行番号: " + QString::number(magCnt));
    if (!reporter.failure().isEmpty())
        throw CommandError(reporter.failure());
    PrintLine(ClosingLine(outcome));
    if (!outcome.errorLogPath.isEmpty())
        PrintLine(u"エラーログ: " + QDir::toNativeSeparators(outcome.errorLogPath));
    return outcome.failed > 0 ? kSomeFailed : 0;
}

const QByteArray kUsage =
    QByteArray("send --magazine NAME|NUMBER --subject S --body-file F [condition] [--update LIST] [--dry-run DIR] "
               "[--yes]   send an issue\n"
               "      Records the issue and its recipients, sends it through the stored server settings with a\n"
               "      progress bar on standard error, then prints the issue number, how many members the server\n"
               "      accepted and how many failed, and the error log, if any.\n"
               "      Exit 3 when some members failed (their addresses are in the error log); exit 1 when the\n"
               "      connection fails (the issue stays recorded without its post-send changes).\n"
               "      --body-file F       the body, CP932 or UTF-8\n"
               "      --update LIST       post-send changes: flag1,flag2,flag3 on; count1,count2 up by one;\n"
               "                          date1,date2 set to today\n"
               "      --dry-run DIR       record nothing and connect nowhere: each message goes to DIR as\n"
               "                          NNNNNN.eml (the bytes that would follow DATA) and NNNNNN.rcpt (its\n"
               "                          envelope recipients)\n"
               "      --yes               answer the confirmation with yes\n")
    + kConditionUsage;

const Command command("send", kUsage.constData(), Run);

}  // namespace
}  // namespace yorukana::cli
