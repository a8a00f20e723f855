// mailbox: the mailbox returned mail comes back to, and its scan.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "mail/MailError.h"
#include "sending/MailboxScan.h"
#include "sending/ScanAccount.h"

#include <optional>

namespace yorukana::cli {
namespace mailbox_command {

// Leaves the cell empty when there is no number to show: 0 gives an empty cell, 3 gives "3".
QString Number(int n)
{
    return n > 0 ? QString::number(n) : QString();
}

// Reads the mailbox into a plan, prints the plan, and with --apply carries out that same plan. The
// mailbox isn't read again in between, so what the user confirms is what was listed.
int Scan(Options& options)
{
    const TableFormat format = TakeTableFormat(options);
    const bool apply = options.flag(u"--apply"_qs);
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    options.expectNoMore();
    const ScanAccount account = LoadScanAccount();
    // Checked before the mailbox is read, so that an unfinished setup gives the advice to run
    // mailbox set and not a connection error.
    if (!account.configured())
        throw CommandError(u"返送メールを受け取るメールボックス (POP3) が設定されていません。"
                           u"yorukana-cli mailbox set で設定してください。"_qs);

    std::optional<ProgressBar> bar;
    ScanProgress progress;
    progress.step = [&bar](int done, int total) {
        // The bar is made at the first step, when the total becomes known; totals passed later are
        // not used. If no step is reported, there is no bar, which is why finish is guarded below.
        if (!bar)
            bar.emplace(u"読み込み"_qs, total);
        bar->update(done);
    };
    const ScanPlan plan = ReadMailbox(magazine.magIdx, account, progress);
    if (bar)
        bar->finish();

    TableWriter table(format, {u"UIDL"_qs, u"判定"_qs, u"発行番号"_qs, u"メンバー番号"_qs, u"メールアドレス"_qs,
                               u"返送回数"_qs, u"詳細"_qs});
    // Counts only the items whose verdict leads to an action. With five rows listed and two of
    // them acting, the question asks about 2.
    int acting = 0;
    for (const ScanItem& item : plan.items) {
        table.row({item.uid, VerdictName(item.verdict), Number(item.magCnt), Number(item.userIdx), item.address,
                   Number(item.bounces), item.detail});
        if (Acts(item.verdict))
            ++acting;
    }
    // Completed before the question, so the user has the whole list to decide on.
    table.finish();
    if (!apply)
        return 0;
    // With nothing to act on there is no question and no call to ApplyScan. The note goes to
    // standard error, leaving the table alone on standard output, and the exit code is 0.
    if (acting == 0) {
        PrintError(u"処理するメールや記録はありません。"_qs);
        return 0;
    }
    RequireConfirmation(QString::number(acting)
                            + u" 件を処理します (返送を数え、配信停止にし、処理したメールをメールボックスから削除します)。よろしいですか?",
                        yes);
    // Covers ApplyScan alone, because the message says the results were saved. A MailError from
    // ReadMailbox isn't caught here and goes to the caller as it is.
    try {
        PrintError(ScanResultLine(ApplyScan(plan, account)));
    } catch (const MailError& e) {
        // Only the removal talks to the server after the commit.
        throw CommandError(u"処理の結果は保存しましたが、メールボックスからメールを削除できませんでした"
                           u" (次の処理で削除します): "_qs + e.text());
    }
    return 0;
}

const Command command(
    u"mailbox"_qs, u"返送メールを受け取るメールボックスを読み、返送と配信停止の依頼を処理します。"_qs,
    {
        {.name = u"scan"_qs,
         .summary = u"メールボックスの返送と配信停止の依頼を一覧表示し、--apply で処理します。"_qs,
         .synopsis = u"--magazine 名前|番号 [--apply] [--yes]"_qs,
         .options = {MagazineOption(),
                     {u"--apply"_qs, u"一覧の処理をします: 返送を数え、回数が上限に達したメンバーと配信停止を\n"
                                     u"依頼したメンバーを配信停止にし、処理したメールをメールボックスから削除します"_qs},
                     {u"--yes"_qs, u"処理の前の確認に「はい」と答えます"_qs}},
         .notes = u"見出しは UIDL、判定、発行番号、メンバー番号、メールアドレス、返送回数、詳細 です。判定は\n"
                  u"bounce (返送を数える)、bounce-pause (数えて配信停止に)、refusal と refusal-pause (送信時の\n"
                  u"5xx の拒否; UIDL は空)、unsubscribe (配信停止の依頼)、other-magazine (ほかのマガジンのもの)、\n"
                  u"untied (どの発行とも結び付かない)、ignored (対象外)、unreadable (読めない)、handled (処理済みで\n"
                  u"削除だけが残っていたもの) です。other-magazine、untied、ignored、unreadable のメールは\n"
                  u"メールボックスに残します。同じ発行の返送は一度だけ数えます。配信停止にする回数は\n"
                  u"mailbox set の設定 (既定 3) です。--apply の結果の行は標準エラーに出し、ログは送信の\n"
                  u"エラーログと同じフォルダに書きます。"_qs,
         .run = Scan,
         .output = Output::Table},
    });

}  // namespace mailbox_command
}  // namespace yorukana::cli
