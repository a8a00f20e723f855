// send: records an issue for the members a condition selects and sends it, as the send
// page's "メール送信" does; or, with --dry-run, writes the messages to files instead.

#include "cli/Command.h"
#include "cli/ConditionOption.h"
#include "cli/MagazineOption.h"
#include "cli/ScheduleOptions.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "sending/DkimKeys.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "sending/ProofCopy.h"
#include "sending/RecipientOutcomes.h"
#include "sending/Schedule.h"
#include "sending/SendChannels.h"
#include "sending/SendConfirmation.h"
#include "sending/SendPacing.h"
#include "store/StoreLock.h"

#include <QDir>

namespace yorukana::cli::send_command {
namespace {

// A name's position here is the index it sets in PostSendChoices, so both must keep the same order
// and length: count1 sets element 3. The loop in TakeUpdateOption runs to choices.size() and reads
// this table at each index.
const char16_t* const kUpdateNames[] = {u"flag1", u"flag2", u"flag3", u"count1", u"count2", u"date1", u"date2"};

PostSendChoices TakeUpdateOption(Options& options)
{
    // Value-initialised, so without --update every choice is off.
    PostSendChoices choices{};
    const std::optional<QString> list = options.value(u"--update"_qs);
    if (!list)
        return choices;
    // Case and the spaces around a name do not matter, and empty parts are dropped: "flag1,,
    // Date2" sets elements 0 and 6. A name given twice does no harm. A part of spaces alone is not
    // empty to split, so it is refused as unknown.
    for (const QString& part : list->split(u',', Qt::SkipEmptyParts)) {
        bool known = false;
        for (size_t i = 0; i < choices.size(); ++i)
            if (part.trimmed().compare(QString::fromUtf16(kUpdateNames[i]), Qt::CaseInsensitive) == 0)
                choices[i] = known = true;
        if (!known)
            throw UsageError(u"--update には flag1,flag2,flag3,count1,count2,date1,date2 から選んで指定してください: " + part);
    }
    return choices;
}

// Progress on standard error; a connection failure as the error box would say it.
class CliReporter final : public SendReporter {
public:
    explicit CliReporter(qint64 total) : bar_(u"送信"_qs, total) {}
    // count is what was added since the last call, while the bar takes the running total: two
    // calls with 50 show 50, then 100.
    void progress(int count) override { bar_.update(done_ += count); }
    // Only the text is kept here, and a later text replaces an earlier one. Nothing is printed or
    // thrown during the run; the caller reads failure() afterwards and turns a text that is not
    // empty into a CommandError.
    void connectionFailed(const QString& text) override { failure_ = text; }
    void stoppedEarly(const QString& text) override { failure_ = text; }
    void waiting(const QDateTime& until) override
    {
        // An invalid time has nothing to wait for, so no line is written.
        if (until.isValid())
            PrintError(CapWaitText(until, QDateTime::currentDateTime()));
    }
    void waitingForTopOfHour(const QDateTime& until) override
    {
        PrintError(TopOfHourWaitText(until, QDateTime::currentDateTime()));
    }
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
    // Accepted and failed are named even at 0, so a script finds them in each closing line. The
    // parts below appear only above 0.
    QString line = u"送信結果: 受付 "_qs + QString::number(outcome.accepted) + u" 人、失敗 "
                   + QString::number(outcome.failed) + u" 人";
    if (outcome.unknown > 0)
        line += u"、結果不明 " + QString::number(outcome.unknown) + u" 人";
    if (outcome.skipped > 0)
        line += u"、アドレス不正で送信せず " + QString::number(outcome.skipped) + u" 人";
    // Report passes 0 when the recipients could not be counted, so this part is then left out
    // instead of claiming that nobody is left.
    if (left > 0)
        line += u"、未送信 " + QString::number(left) + u" 人";
    return line;
}

// What the run did, the issue's recipients left and where to go on; the exit code.
int Report(const SendOutcome& outcome, CliReporter& reporter, int magIdx, int magCnt, const ResumeChoice& choice = {})
{
    // The bar is ended before the first result is written, so that the lines below do not mix with
    // it.
    reporter.finish();
    PrintLine(u"発行番号: " + QString::number(magCnt));
    // What a run could not record (its store failed) is settled from its journal first, so
    // the counts say where each member stands; a store that still fails leaves them unsaid.
    std::optional<RecipientCounts> counts;
    QString unrecorded;
    try {
        // If either call throws a StoreError, counts stays empty. The code below has to test it
        // before each use.
        SettleAbandonedClaims(magIdx, magCnt);
        counts = CountRecipients(magIdx, magCnt);
    } catch (const StoreError& e) {
        unrecorded = e.text();
    }
    const QString resume = u"残りは " + ResumeCommand(magCnt) + u" で送信できます。";
    // Without a connection there are no results to tell, so the run ends here with the reason and
    // the command that resumes it. A failure after connecting goes on to the closing line and the
    // log, and is thrown near the end.
    if (!outcome.connected && !reporter.failure().isEmpty())
        throw CommandError(reporter.failure() + u'\n' + resume);
    PrintLine(ClosingLine(outcome, counts ? counts->untried : 0));
    if (!unrecorded.isEmpty())
        PrintError(u"送信したメンバーの結果の一部をまだストアに記録できていません (送信の記録に残してあり、次に "_qs
                   + ResumeCommand(magCnt) + u" などでこの発行を開いたときに記録します): " + unrecorded);
    // The day's cap and the end of the sending hours are the provider's and the
    // publisher's rules, not failures: the rest goes on later through the list.
    const QDateTime later =
        outcome.capReachedUntil.isValid() ? outcome.capReachedUntil : outcome.pausedUntil;
    // A resume by hand that finished the issue leaves its entries in the list nothing to do.
    if (!later.isValid() && outcome.connected && counts && ResumeCount(*counts, choice) == 0 && FinishEntriesOf(magCnt) > 0)
        RebuildTimerAndTell();
    // later is the cap's time if there is one, otherwise the end of the pause. The cause and the
    // wording below test the same capReachedUntil, so with both times set the entry, its cause and
    // the message all speak of the cap.
    if (later.isValid()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // choice goes along so that the rest is sent to the same kinds of members this run was
        // asked to include. For a new issue it is the default choice.
        const int entry = ContinueLater(magIdx, magCnt, later,
                                        outcome.capReachedUntil.isValid() ? ScheduleCause::Caps : ScheduleCause::Hours,
                                        choice, now);
        PrintLine((outcome.capReachedUntil.isValid() ? u"1 日あたりの最大送信数に達したため、"_qs
                                                     : u"送信する時間帯が終わったため、"_qs)
                  + u"送信を止めました。残りは " + CapTimeText(later, QDateTime::currentDateTime())
                  + u" から予約の一覧で送信します (予約 " + QString::number(entry) + u"、yorukana-cli schedule list)。"
                  + u"手で送るときは " + ResumeCommand(magCnt) + u" --when-allowed で送信できます。");
        // The entry must be stored before the timer is rebuilt. Both get the same now, so they
        // reckon from one moment.
        RebuildTimerAndTell(now);
    }
    if (!outcome.errorLogPath.isEmpty())
        PrintLine(u"エラーログ: " + QDir::toNativeSeparators(outcome.errorLogPath));
    else if (!outcome.errorLogProblem.isEmpty())
        PrintError(u"エラーログを書けませんでした: " + outcome.errorLogProblem);
    // Thrown only after the counts and the error log's path have been printed, because some
    // members may already have the message. It takes precedence over kSomeFailed below.
    if (!reporter.failure().isEmpty())
        throw CommandError(reporter.failure() + u'\n' + resume);
    // The exit code follows this run's outcome, the hint follows the recorded counts. If 2
    // messages failed but the counts now show 0 failed and 0 unknown, there is nothing to resend
    // and no hint, yet the code is still 3. When the counts could not be read, the hint is given
    // anyway.
    if (outcome.failed > 0 || outcome.unknown > 0) {
        if (!counts || counts->failed + counts->unknown > 0)
            PrintError(u"失敗または結果不明のメンバーは " + ResumeCommand(magCnt)
                       + u" (結果不明も送るときは --include-unknown) で送り直せます。");
        return kSomeFailed;
    }
    // Also reached when the cap or the sending hours stopped the run, and when members were only
    // skipped for an invalid address.
    return 0;
}

std::optional<int> IssueNumber(Options& options)
{
    const std::optional<QString> text = options.value(u"--resume"_qs);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int magCnt = text->toInt(&ok);
    // toInt clears ok for text such as "12x" and for a number too large for int. "0" and "-5" do
    // parse, so the sign is tested separately.
    if (!ok || magCnt <= 0)
        throw UsageError(u"--resume には発行番号を指定してください: " + *text);
    return magCnt;
}

// The proof copy's address and member, checked before anything is opened; nullopt
// without --proof.
struct ProofOptions {
    QString address;
    // Unset without --as-member. SendProof hands it on unset, and the proof is then made for the
    // first member the condition selects, as the option's help says.
    std::optional<int> userIdx;
};

std::optional<ProofOptions> TakeProofOptions(Options& options, bool dryRun)
{
    // Both values are read before any check, so that --as-member on its own is refused with a
    // message that names --proof.
    const std::optional<QString> address = options.value(u"--proof"_qs);
    const std::optional<QString> member = options.value(u"--as-member"_qs);
    if (!address) {
        if (member)
            throw UsageError(u"--as-member は --proof と一緒に指定してください。"_qs);
        return std::nullopt;
    }
    if (dryRun)
        throw UsageError(u"--proof と --dry-run は一緒に指定できません。"_qs);
    // The check returns the text of the problem, and an empty text means the address can be used.
    // It needs no data store, so a mistyped address is refused before one is opened.
    if (const QString problem = ProofAddressProblem(*address); !problem.isEmpty())
        throw UsageError(problem);
    ProofOptions proof{*address, std::nullopt};
    if (member) {
        bool ok = false;
        const int userIdx = member->toInt(&ok);
        // The same rule as for --resume: a whole number that fits an int and is above 0.
        if (!ok || userIdx <= 0)
            throw UsageError(u"--as-member にはメンバー番号 (UserIdx) を指定してください: " + *member);
        proof.userIdx = userIdx;
    }
    return proof;
}

// --html or --no-html; nullopt for neither (the magazine's choice, or the recorded one).
std::optional<bool> TakeHtmlOption(Options& options)
{
    const bool html = options.flag(u"--html"_qs);
    const bool text = options.flag(u"--no-html"_qs);
    if (html && text)
        throw UsageError(u"--html と --no-html は一緒に指定できません。"_qs);
    if (!html && !text)
        return std::nullopt;
    // Exactly one of the two flags is set at this point, so html alone tells which: true for
    // --html, false for --no-html.
    return html;
}

// The HTML part of a new issue: as the option says, else as the magazine's "HTML でも送る",
// with the magazine's template as it reads now.
std::optional<IssueHtml> HtmlForNewIssue(const std::optional<bool>& option, const MagazineRecord& magazine)
{
    try {
        // value_or keeps an explicit "no" apart from no option at all. With the magazine set to
        // HTML, --no-html gives false and the issue is text only, while an unset option takes the
        // magazine's true.
        if (!option.value_or(magazine.sendHtml))
            return std::nullopt;
        return CurrentIssueHtml(magazine.htmlTemplate);
    } catch (const Error& e) {
        // Any Error from making the HTML part becomes a CommandError, so the command ends with its
        // text before anything is recorded or sent.
        throw CommandError(e.text());
    }
}

QString HtmlLine(const std::optional<IssueHtml>& html)
{
    return html ? u"HTML: テキストと HTML の両方で送ります (テンプレート " + html->templateName + u")"
                : u"HTML: テキストだけで送ります"_qs;
}

// The size the messages would have: refused past what the builder makes, a warning
// past what readers show whole.
QString CheckMessageSize(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                         const std::optional<IssueHtml>& html)
{
    // A problem ends the command, while a warning is returned for the caller to show. An empty
    // result means there is nothing to say. The measuring uses the same clause, subject, body and
    // HTML as the send, so a caller must pass exactly what it will send.
    const MessageSize size = MeasureMessages(magIdx, clause, subject, body, html);
    if (!size.problem.isEmpty())
        throw CommandError(size.problem);
    return MessageSizeWarning(size);
}

// One message, to the publisher: nothing is recorded and no member changes.
int SendProof(const ProofOptions& proof, int magIdx, const TargetClause& clause, const QString& subject,
              const QString& body, const std::optional<IssueHtml>& html)
{
    // Measured with the subject as the proof carries it, since the mark put before it makes the
    // message longer. The request below gets the subject as it was typed.
    if (const QString warning = CheckMessageSize(magIdx, clause, ProofSubject(subject), body, html); !warning.isEmpty())
        PrintError(warning);
    ProofRequest request;
    request.magIdx = magIdx;
    request.clause = clause;
    request.userIdx = proof.userIdx;
    request.subject = subject;
    request.body = body;
    request.html = html;
    request.address = proof.address;
    try {
        // The text is printed only if SendProofCopy returns. If it throws an Error, the publisher
        // sees that text instead and no success is claimed.
        PrintLine(ProofSentText(SendProofCopy(request, SmtpChannelFactory()), proof.address));
    } catch (const Error& e) {
        throw CommandError(e.text());
    }
    return 0;
}

// The recipients of a recorded issue not yet accepted, with its recorded subject and body.
int Resume(Options& options, int magCnt)
{
    // Each option this form knows is taken before expectNoMore, which refuses whatever remains,
    // such as a --subject given with --resume. All of this comes before OpenDataStore, so a wrong
    // command line never touches the store.
    const bool yes = options.flag(u"--yes"_qs);
    ResumeChoice choice;
    choice.includeUnknown = options.flag(u"--include-unknown"_qs);
    choice.includeRefused = options.flag(u"--include-refused"_qs);
    const bool whenAllowed = options.flag(u"--when-allowed"_qs);
    const std::optional<bool> htmlOption = TakeHtmlOption(options);
    options.expectNoMore();
    OpenDataStore();
    const std::optional<ResumeIssue> issue = ReadResumeIssue(magCnt);
    if (!issue)
        throw CommandError(u"発行番号 " + QString::number(magCnt) + u" の履歴はありません。");
    // The rest get what the first members got: the recorded parts and template.
    const bool recordedHtml = ReadIssueHtml(issue->magIdx, magCnt).has_value();
    // The option can only confirm what was recorded. --html passes for an issue recorded with HTML
    // and changes nothing, while --no-html for the same issue is refused.
    if (htmlOption && *htmlOption != recordedHtml)
        throw CommandError(u"発行番号 "_qs + QString::number(magCnt)
                           + (recordedHtml ? u" はテキストと HTML の両方で" : u" はテキストだけで")
                           + u"送った発行です。残りのメンバーにも同じ形で送るため、"
                           + (*htmlOption ? u"--html" : u"--no-html") + u" は指定できません。");
    // Run by a timer: nothing left and a cap that does not allow sending yet are both a
    // normal end, said in one line.
    if (whenAllowed) {
        // Tested before the server, password and signing checks below, so a timer's run for a
        // finished issue ends with 0 even if the connection settings have since become unusable.
        if (ResumeCount(issue->counts, choice) == 0) {
            PrintLine(u"発行番号 "_qs + QString::number(magCnt) + u" に送信するメンバーはいません。");
            return 0;
        }
        // A valid time means sending has to wait until then, an invalid one means it may start
        // now. The sending hours below are asked in the same way, once the caps have let the run
        // through.
        if (const QDateTime at = CapsAllowAt(LoadSendCaps(), SystemClock()); at.isValid()) {
            PrintLine(u"送信上限のため、"_qs + CapTimeText(at, QDateTime::currentDateTime()) + u" まで送信しません。");
            return 0;
        }
        if (const QDateTime at = SendingAllowedAt({}, LoadSendHours(), SystemClock()); at.isValid()) {
            PrintLine(u"送信する時間帯の外のため、"_qs + CapTimeText(at, QDateTime::currentDateTime()) + u" まで送信しません。");
            return 0;
        }
    }
    // The server name, the password and the signing are checked before the question, so the
    // publisher is not asked to confirm a send that cannot start.
    if (StoredSmtpServerName().isEmpty())
        throw CommandError(u"SMTPサーバが設定されていません。"_qs);
    if (const QString problem = StoredPasswordProblem(); !problem.isEmpty())
        throw CommandError(problem);
    if (const QString problem = MagazineSigningProblem(issue->magIdx); !problem.isEmpty())
        throw CommandError(problem);
    const qint64 count = ResumeCount(issue->counts, choice);
    // Without --when-allowed an empty selection also ends with 0. The lines of the confirmation
    // are printed without its question, so the publisher sees how the issue stands.
    if (count == 0) {
        PrintLine(SendConfirmation::forResume(*issue, choice).lines().join(u'\n'));
        PrintLine(u"送信するメンバーはいません。"_qs);
        return 0;
    }
    // The code below relies on this call returning only for a yes.
    RequireConfirmation(SendConfirmation::forResume(*issue, choice).question(), yes);
    CliReporter reporter(count);
    // SendIssue takes a flag that can stop it. It is const and false here, so this command never
    // asks for a stop that way.
    const std::atomic<bool> never{false};
    const SendOutcome outcome = SendIssue(SendJob{issue->magIdx, magCnt, choice}, SmtpChannelFactory(), reporter, never);
    // choice is needed again so that Report counts what is left by the same rule, and so that an
    // entry made for the rest keeps it.
    return Report(outcome, reporter, issue->magIdx, magCnt, choice);
}

// The options decide between five ways. --resume goes to Resume with its own set of options. A
// proof and a dry run return before anything is recorded. --at stores a schedule entry and
// returns. What remains is the send itself: record the issue, send it, report. The checks, the
// target clause and the HTML part are shared by all but --resume, so a change to them affects four
// ways at once.
int Run(Options& options)
{
    const std::optional<QDateTime> at = TakeAtOption(options);
    if (const std::optional<int> magCnt = IssueNumber(options)) {
        // --at is taken before the form is known, so that this pair gets a message pointing to the
        // right command.
        if (at)
            throw UsageError(u"--at と --resume は一緒に指定できません (続きの予約は schedule resume です)。"_qs);
        return Resume(options, *magCnt);
    }
    const bool yes = options.flag(u"--yes"_qs);
    const std::optional<QString> dryRun = options.value(u"--dry-run"_qs);
    const std::optional<ProofOptions> proof = TakeProofOptions(options, dryRun.has_value());
    if (at && (dryRun || proof))
        throw UsageError(u"--at は --dry-run、--proof と一緒に指定できません。"_qs);
    const QString subject = options.require(u"--subject"_qs);
    const QString body = ReadTextFile(options.require(u"--body-file"_qs));
    // Taken for a proof and a dry run too, although neither uses it, so a wrong name is refused
    // there as well.
    const PostSendChoices choices = TakeUpdateOption(options);
    const std::optional<bool> htmlOption = TakeHtmlOption(options);
    OpenDataStore();
    // The magazine is looked up in the store, and the condition options are read against that
    // magazine. This is why expectNoMore comes only after OpenDataStore here, unlike in Resume.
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
    // A dry run needs neither server nor password, so it works before the connection is set up.
    // The signing below is checked for a dry run as well.
    if (!dryRun)
        check.passwordProblem = StoredPasswordProblem();
    check.signingProblem = MagazineSigningProblem(magazine.magIdx);
    RefuseIfNotSendable(check);

    const TargetCondition target = BuildTargetClause(inputs, magazine.magIdx, magazine.record.fieldNames);
    const std::optional<IssueHtml> html = HtmlForNewIssue(htmlOption, magazine.record);
    // Leaves before the targets are counted and before any code that records.
    if (proof)
        return SendProof(*proof, magazine.magIdx, target.clause, subject, body, html);
    const qint64 count = CountTargets(target.clause);

    if (dryRun) {
        // mkpath also succeeds when the folder is already there, so a second dry run may use the
        // same one.
        if (!QDir().mkpath(*dryRun))
            throw CommandError(u"フォルダを作成できません: " + *dryRun);
        CliReporter reporter(count);
        const SendOutcome outcome = DryRunIssue(magazine.magIdx, target.clause, subject, body, html,
                                                DryRunChannelFactory(*dryRun), reporter);
        reporter.finish();
        if (!reporter.failure().isEmpty())
            throw CommandError(reporter.failure());
        PrintLine(u"条件: " + target.description);
        PrintLine(u"対象者: " + QString::number(count) + u" 人, メッセージ: " + QString::number(outcome.messagesSent)
                  + u" 通 -> " + QDir(*dryRun).absolutePath());
        PrintLine(HtmlLine(html));
        for (const QString& line :
             MailFormLines(PreviewMailForms(magazine.magIdx, target.clause, subject, body, html)))
            PrintLine(line);
        // Only the warning is taken here. Unlike CheckMessageSize, this does not throw for a
        // message that is too large, because the files have already been written.
        if (const QString warning = MessageSizeWarning(MeasureMessages(magazine.magIdx, target.clause, subject, body, html));
            !warning.isEmpty())
            PrintLine(warning);
        for (const QString& line : outcome.errors)
            PrintError(line);
        // A single error makes the exit code 1. The 3 for some members failing belongs to real
        // sends only.
        return outcome.errors.isEmpty() ? 0 : 1;
    }

    IssueToRecord issue;
    issue.magIdx = magazine.magIdx;
    issue.target = target;
    issue.count = count;
    issue.subject = subject;
    issue.body = body;
    issue.choices = choices;
    issue.html = html;
    // What the From domain's DNS records mean for delivery: part of the question, or said
    // before a send nobody is asked about.
    QStringList warnings = SendingDomainWarnings(magazine.magIdx, check.smtpServer);
    // A message too large is refused before anything is recorded.
    if (const QString warning = CheckMessageSize(magazine.magIdx, target.clause, subject, body, html); !warning.isEmpty())
        warnings << warning;
    // Taken once, before the question, so that the check of --at, the finish estimate, the stored
    // entry and its timer all reckon from the same moment however long the answer takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (at) {
        try {
            // Checked before the question, so a time that cannot be scheduled is refused without
            // asking.
            CheckScheduleTime(*at, now);
        } catch (const Error& e) {
            throw CommandError(e.text());
        }
    }
    QStringList scheduleLines;
    if (at)
        scheduleLines << u"予約: "_qs + ScheduleTimeShown(*at) + u" に送信します。条件は送信するときに評価します。いまの対象者は "
                             + QString::number(count) + u" 人です。";
    // The estimate starts from the scheduled time if there is one, otherwise from now. The line
    // can be empty, which is why the --yes branch tests each schedule line before printing it.
    scheduleLines << FinishEstimateLine(EstimateFinish(count, LoadSendCaps(), LoadSendHours(), at ? *at : now),
                                        QDateTime::currentDateTime());
    // With --yes nothing is asked, so the messages need not be looked at beforehand; what
    // is said only once is said all the same.
    if (!yes) {
        // The previews are made only when a question will show them. The warnings come before the
        // schedule lines in both branches.
        const MailForms forms = PreviewMailForms(magazine.magIdx, target.clause, subject, body, html);
        SendConfirmation confirmation = SendConfirmation::forIssue(issue, magazine.record.fieldNames, forms);
        for (const QString& line : warnings)
            confirmation.addLine(line);
        for (const QString& line : scheduleLines)
            confirmation.addLine(line);
        RequireConfirmation(confirmation.question(), yes);
    } else {
        for (const QString& line : warnings)
            PrintError(line);
        for (const QString& line : scheduleLines)
            if (!line.isEmpty())
                PrintError(line);
        if (const QString notice = Utf8ChoiceNotice(magazine.magIdx); !notice.isEmpty())
            PrintError(notice);
    }
    // Stands after the question, so a publisher who declines leaves nothing kept, and after the
    // notice above, which has to be fetched first.
    KeepUtf8Choice(magazine.magIdx);
    if (at) {
        ScheduledIssue scheduled;
        scheduled.magIdx = magazine.magIdx;
        scheduled.subject = subject;
        scheduled.body = body;
        // The inputs are stored, not the clause built from them, because the members are chosen
        // again when the entry is sent. The count shown in the question may therefore differ from
        // the number sent to.
        scheduled.condition = inputs;
        scheduled.choices = choices;
        scheduled.individual = magazine.record.useUserName;
        scheduled.html = html;
        int id = 0;
        try {
            // The order of the handlers matters. A StoreError leaves unchanged through the first
            // one; if the general handler came first, it would become a CommandError like the
            // rest.
            id = ScheduleIssue(scheduled, *at, now);
        } catch (const StoreError&) {
            throw;
        } catch (const Error& e) {
            throw CommandError(e.text());
        }
        PrintLine(u"予約 "_qs + QString::number(id) + u": " + ScheduleTimeShown(*at)
                  + u" に送信します (yorukana-cli schedule list で確かめ、schedule cancel " + QString::number(id)
                  + u" で取り消せます)。");
        // Comes after the entry is stored, so that the rebuilt timer takes it into account. The
        // return keeps a scheduled issue from being recorded or sent now.
        RebuildTimerAndTell(now);
        return 0;
    }
    // Held from the recording on: a restore or a deletion between the two would leave the
    // issue recorded with nobody to send it.
    const StoreJobLock sending(StoreJobLock::Use::Send);
    int magCnt = 0;
    try {
        // The issue must be recorded first, since SendIssue works from its number. If recording
        // fails the command ends here, which is what makes the message's claim that nothing was
        // sent true.
        magCnt = RecordIssue(issue);
    } catch (const StoreError& e) {
        throw CommandError(u"発行を記録できなかったため、何も送信していません。\n"_qs + e.text());
    }

    CliReporter reporter(count);
    const std::atomic<bool> never{false};
    const SendOutcome outcome = SendIssue(magazine.magIdx, magCnt, SmtpChannelFactory(), reporter, never);
    // No choice is passed, so Report uses the default one, matching the send above, which was
    // given none either.
    return Report(outcome, reporter, magazine.magIdx, magCnt);
}

// The synopsis lists both forms that Run tells apart. Keep these texts in step with the code: an
// option has to be taken by Run, Resume or a helper, or expectNoMore refuses it, and the exit code
// 3 in the notes is kSomeFailed. The object has static storage, so the functions called here for
// the option and condition texts run during static initialisation and must not need the
// application object.
const Command command(
    u"send"_qs, u"発行を記録し、条件が選ぶメンバーに送信します (送信ページの「メール送信」)。"_qs,
    {{.synopsis = u"--magazine 名前|番号 --subject 件名 --body-file ファイル [--update 項目,...] [--html | --no-html]\n"
                  u"[--dry-run フォルダ | --proof アドレス [--as-member 番号] | --at \"YYYY-MM-DD HH:MM\"] [--yes] "_qs
                  + kConditionSynopsis
                  + u"\n--resume 発行番号 [--include-unknown] [--include-refused] [--when-allowed] [--html | --no-html] [--yes]"_qs,
      .options = Joined({{MagazineOption(),
                          {u"--subject 件名"_qs, u"件名"_qs},
                          {u"--body-file ファイル"_qs, u"本文のファイル (CP932 か UTF-8)"_qs},
                          {u"--update 項目,..."_qs, u"送信後の変更: flag1,flag2,flag3 は ON に、count1,count2 は 1 増やし、\n"
                                                    u"date1,date2 は今日の日付にします"_qs},
                          {u"--html、--no-html"_qs,
                           u"この発行を、テキストに加えて同じ本文から作る HTML でも送るか (multipart/alternative)、\n"
                           u"テキストだけで送るか。指定しないときはマガジンの「HTML でも送る」のとおりです。\n"
                           u"HTML はマガジンのテンプレートで作り、そのテンプレートの写しを発行とともに記録します。\n"
                           u"--dry-run、--proof でも同じです。--resume では記録した形で送るため、違う指定はできません"_qs},
                          {u"--dry-run フォルダ"_qs,
                           u"何も記録せず、どこにも接続せず、各メッセージをフォルダに NNNNNN.eml\n"
                           u"(DATA に続くバイト列) と NNNNNN.rcpt (エンベロープの宛先) として書きます"_qs},
                          {u"--proof アドレス"_qs,
                           u"確認用に、件名の前に [確認] を付けたメッセージを一通だけ、このアドレスに送ります。\n"
                           u"一人のメンバーに届くとおりに (差し込み、配信停止の案内とヘッダ、接続情報も同じ) 作ります。\n"
                           u"発行もメンバーも記録・変更しません (--update は使いません)"_qs},
                          {u"--at 日時"_qs,
                           u"いま送らずに、この日時 (「2027-01-05 09:00」、この端末の時刻) に送る予約にします。\n"
                           u"条件は送信するときに評価します。発行は送信するときに記録します (schedule list)"_qs},
                          {u"--as-member 番号"_qs,
                           u"--proof で、このメンバー番号 (UserIdx) のメンバー宛ての内容にします。\n"
                           u"指定しないときは、送信条件に合う最初のメンバーです"_qs},
                          {u"--resume 発行番号"_qs,
                           u"記録した発行の件名と本文を、同じ送り方で、まだ送っていないメンバーと失敗した (4xx、\n"
                           u"接続の切断) メンバーに送ります。その後休止したメンバーには送りません。新しい発行は記録しません"_qs},
                          {u"--include-unknown"_qs,
                           u"--resume で、結果不明 (送ったが応答がない) のメンバーにも送ります。二通届くことがあります"_qs},
                          {u"--include-refused"_qs, u"--resume で、サーバが拒否した (5xx) メンバーにも送ります"_qs},
                          {u"--when-allowed"_qs,
                           u"--resume で、送信上限 (接続情報の最大送信数) がまだ送信を許さないときは、いつから送れるかを\n"
                           u"表示して何もせずに終了コード 0 で終わります。送るメンバーがいないときも 0 で終わります"_qs},
                          {u"--yes"_qs, u"送信前の確認に「はい」と答えます"_qs}},
                         ConditionOptions()}),
      .notes = ConditionNumbers() + u'\n'
          + u"発行とその送信先を記録し、保存した接続情報で送ります。進み具合は標準エラーに表示します。\n"
            u"各メンバーの結果 (受付、拒否、失敗、結果不明) はサーバの応答ごとに送信の記録に書き、一括りずつ\n"
            u"履歴に記録します。強制終了されても、結果不明になるのはそのとき送っていたメールだけです。\n"
            u"送り終えると、発行番号、サーバが受け付けた人数、失敗した人数、結果不明と未送信の人数、\n"
            u"エラーログがあればそのパスを表示します。\n"
            u"一部のメンバーが失敗したか結果不明のときは終了コード 3 (アドレスはエラーログにあります)。\n"
            u"接続に失敗したとき、何度かつなぎ直してもサーバが応じないときは終了コード 1 (届いていない\n"
            u"メンバーは --resume で送れます)。\n"
            u"接続情報の 1 分、1 時間あたりの最大送信数に達すると、送れるようになるまで待ちます。1 日あたりの\n"
            u"最大送信数に達するか、送信する時間帯が終わると送信を止め (終了コード 0)、残りは送れるようになった\n"
            u"ときに予約の一覧 (schedule list) から送ります。--resume 発行番号 --when-allowed でも送れます。\n"
            u"送信する時間帯と送信上限のため今日のうちに送り終えないときは、確認でいつ終わる見込みかを示します。\n"
            u"送信は同時にいくつでも実行できますが、バックアップからの復元、履歴の削除、マガジンの削除の実行中は\n"
            u"何も記録せずに終わります (終了コード 1)。送信中に配信先の記録が消えたときは、中断したと表示して\n"
            u"終了コード 1 で終わります。"_qs,
      .run = Run}});

}  // namespace
}  // namespace yorukana::cli::send_command
