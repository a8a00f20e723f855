// backup and restore: the desktop program's "バックアップ(&B)..." and
// "バックアップからの復元(&Y)..." from the command line, with the same file form, the
// same question and the same all-or-nothing restore.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "sending/ServerSettings.h"
#include "store/Backup.h"
#include "store/StoreLock.h"

#include <optional>

namespace yorukana::cli::backup_command {
namespace {

// Counts every word still in the options, so a caller must take its flags first: with "--yes" left
// in, "store.bak --yes" would be two words and be refused.
QString RequireFile(Options& options)
{
    const QStringList files = options.positional();
    if (files.size() != 1)
        throw UsageError(u"ファイルを一つ指定してください。"_qs);
    return files.first();
}

// The total is known only once the work has begun.
void Show(std::optional<ProgressBar>& bar, const QString& label, qint64 done, qint64 total)
{
    // The first report creates the bar and fixes its label and total; later calls only move it,
    // and a different total passed then has no effect.
    if (!bar)
        bar.emplace(label, total);
    bar->update(done);
}

int Backup(Options& options)
{
    const QString path = RequireFile(options);
    OpenDataStore();
    int cut = 0;
    {
        std::optional<ProgressBar> bar;
        cut = BackupStore(path, [&](qint64 done, qint64 total) { Show(bar, u"バックアップ"_qs, done, total); });
    }
    PrintLine(u"バックアップしました: " + path);
    if (cut > 0)
        PrintError(BackupCutNotice(cut));
    return 0;
}

int Restore(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    const QString path = RequireFile(options);
    OpenDataStore();
    // The desktop program's windows would go on writing what they read before the restore
    // into the restored store: refused while one is open, and none may open meanwhile.
    const StoreOwnerLock owner(StoreOwnerLock::Use::Restore);
    RequireConfirmation(u"現在のデータをバックアップデータで書き換えます。よろしいですか？"_qs, yes);
    RestoreOutcome outcome;
    try {
        std::optional<ProgressBar> bar;
        outcome = RestoreBackupProtectingPasswords(
            path, [&](qint64 done, qint64 total) { Show(bar, u"復元"_qs, done, total); });
    } catch (const RestoreError& e) {
        throw CommandError(e.text() + u"\nデータは変更していません。");
    }
    PrintLine(u"復元しました (" + QString::number(outcome.statements) + u" 文): " + path);
    if (!outcome.checked)
        PrintError(UncheckedBackupText());
    if (!outcome.renumbered.isEmpty())
        PrintError(outcome.renumbered);
    return 0;
}

const Command backup(
    u"backup"_qs, u"ストア全体をバックアップファイルに書き出します。"_qs,
    {{.synopsis = u"ファイル"_qs,
      .options = {{u"ファイル"_qs, u"書き出すファイル。既にあれば、書き終えてから置き換えます"_qs}},
      .notes = u"書き終えたら、最後にバックアップした日 (UserBackupDate) に今日の日付を記録します。"_qs,
      .run = Backup}});

const Command restore(
    u"restore"_qs, u"バックアップファイルからストアを復元します。"_qs,
    {{.synopsis = u"ファイル [--yes]"_qs,
      .options = {{u"ファイル"_qs, u"バックアップファイル"_qs}, {u"--yes"_qs, u"確認に「はい」と答えます"_qs}},
      .notes = u"ファイルの文をひとつのトランザクションで実行します。失敗した文があれば何も変更しません。\n"
               u"バックアップにある delete from と insert into (ストアの表) 以外の文は拒否します。\n"
               u"文がひとつもないファイルと、途中で切れたバックアップ (最初の印の行があり、最後の行数の行が\n"
               u"ないか合わない) は復元しません。印のない以前のバックアップは、そろっているかを確かめられない\n"
               u"ことを標準エラーに書いて復元します。\n"
               u"配信停止のアドレス、返送の記録、返送処理済みのメール、送信した時刻の記録は、ストアにあったものも\n"
               u"残します (古いバックアップで、配信停止した人にまた送らないように)。平文のパスワードは保護して\n"
               u"保存し直します。同じ番号のメンバーがいれば、後の方に新しい番号を付けてログに書きます。\n"
               u"送信中と、デスクトップのヨルカナが開いている間は実行できません。"_qs,
      .run = Restore}});

}  // namespace
}  // namespace yorukana::cli::backup_command
