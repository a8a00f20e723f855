// mailbox set|show: the POP3 mailbox returned mail comes back to, which the mailbox scan
// reads, kept apart from the POP server of POP before SMTP. Its password is read like the
// server settings' ones and is never shown.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "sending/ScanAccount.h"
#include "sending/ScanJobs.h"

namespace yorukana::cli::mailbox_account_command {
namespace {

// Both bounds are allowed values: with 1 to 65535, "65535" passes, while "0", "70000" and "abc"
// are refused. The range text is only shown in the message, so it has to be kept in step with low
// and high by the caller.
int Number(const QString& value, const QString& option, int low, int high, const QString& range)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < low || n > high)
        throw UsageError(option + u" は " + range + u" で指定してください: " + value);
    return n;
}

// Opens the store as well, so callers finish checking their options before they call it.
ScanAccount Load()
{
    OpenDataStore();
    return LoadScanAccount();
}

int Show(Options& options)
{
    const TableFormat format = TakeTableFormat(options);
    options.expectNoMore();
    const ScanAccount a = Load();
    // A missing setup is only a note on standard error. The table is still printed in full and the
    // exit code is 0, so a script reading the output gets the same rows either way.
    if (!a.configured())
        PrintError(u"返送メールを読むメールボックスは設定されていません (mailbox set で設定します)。"_qs);
    if (!a.passwordProblem.isEmpty())
        PrintError(a.passwordProblem);
    TableWriter table(format, {u"項目"_qs, u"値"_qs});
    table.row({u"受信サーバー (POP3)"_qs, a.server});
    table.row({u"ポート"_qs, QString::number(a.port)});
    table.row({u"SSL"_qs, a.secure ? u"on"_qs : u"off"_qs});
    table.row({u"ユーザー名"_qs, a.user});
    // Shows only whether a password is present; the password itself must not get into the table.
    table.row({u"パスワード"_qs, a.password.isEmpty() ? u"(なし)"_qs : u"(設定済み)"_qs});
    table.row({u"配信停止にする返送の回数"_qs, QString::number(a.bounceLimit)});
    table.finish();
    return 0;
}

int Set(Options& options)
{
    // The options are all collected before anything is loaded or asked, so that expectNoMore
    // refuses a mistyped one before the user is prompted for a password.
    const auto server = options.value(u"--server"_qs);
    const auto port = options.value(u"--port"_qs);
    const auto ssl = options.value(u"--ssl"_qs);
    const auto user = options.value(u"--user"_qs);
    const auto limit = options.value(u"--bounce-limit"_qs);
    options.expectNoMore();

    // Starts from the stored account and overwrites only what was given. The checks below look at
    // the merged result, so "--port 995" alone is refused while no server is stored and accepted
    // once server, user and password are.
    ScanAccount a = Load();
    if (server)
        a.server = server->trimmed();
    if (port)
        a.port = Number(*port, u"--port"_qs, 1, 65535, u"1 から 65535 の数"_qs);
    if (ssl)
        a.secure = ParseSwitch(u"--ssl"_qs, *ssl);
    if (limit)
        a.bounceLimit = Number(*limit, u"--bounce-limit"_qs, 1, kMostBounceLimit,
                               u"1 から "_qs + QString::number(kMostBounceLimit) + u" の数");
    if (a.server.isEmpty())
        throw CommandError(u"受信サーバーを入力してください (--server)"_qs);
    // A new user name comes with its password; otherwise the stored one stays.
    if (user) {
        a.user = *user;
        // Asked for only after the numbers, the switch and the server have passed, so nobody types
        // a password for a command that then fails on one of those.
        a.password = ReadPassword(u"受信サーバーのパスワード: "_qs);
    }
    if (a.user.isEmpty())
        throw CommandError(u"ユーザー名を入力してください (--user)"_qs);
    // Reached without --user when the stored account has no password to use. If loading reported
    // why, that reason is shown with the advice to enter it again through --user.
    if (a.password.isEmpty())
        throw CommandError(a.passwordProblem.isEmpty() ? u"パスワードを入力してください (--user と受信サーバーのパスワード)"_qs
                                                       : a.passwordProblem + u" (--user でパスワードを入れ直してください)");
    // The single write, after every check, so a refused command leaves the stored settings as they
    // were.
    SaveScanAccount(a);
    PrintLine(u"返送メールの受信設定を保存しました"_qs);
    return 0;
}

// Registered under the same name as the Command that holds scan, which makes set and show further
// forms of mailbox. The two objects live in different source files, and C++ doesn't fix which of
// them is constructed first, so neither may rely on the other being there.
const MoreForms forms(
    u"mailbox"_qs, u"返送メールと配信停止の依頼が届くメールボックスを扱います。"_qs,
    {
        {.name = u"set"_qs,
         .summary = u"返送メールを読むメールボックス (POP3) と、配信停止にする返送の回数を保存します。"_qs,
         .synopsis = u"[--server ホスト] [--port 番号] [--ssl on|off] [--user ユーザー名] [--bounce-limit 回数]"_qs,
         .options = {{u"--server ホスト"_qs, u"受信サーバー (POP3)"_qs},
                     {u"--port 番号"_qs, u"ポート (既定 110)。995 は最初から TLS で接続します"_qs},
                     {u"--ssl on|off"_qs, u"SSL を使うか: 995 以外のポートでは STLS で暗号化してからログインします"_qs},
                     {u"--user ユーザー名"_qs, u"ユーザー名。パスワードを標準入力から一行読みます"_qs},
                     {u"--bounce-limit 回数"_qs, u"別々の号でこの回数だけ返送されたメンバーを配信停止にします (既定 3)"_qs}},
         .notes = u"指定しなかった項目は保存されている値のままです。初めて保存するときは --server と --user が要ります。\n"
                  u"パスワードは引数では受け取りません (ほかの利用者にプロセス一覧で見えるため)。端末ではエコーなしで\n"
                  u"尋ねます。パスワードには改行やタブなどの制御文字は使えません。\n"
                  u"この設定は接続情報の POP before SMTP とは別に保存され、POP before SMTP を使わなくても残ります。"_qs,
         .run = Set},
        {.name = u"show"_qs,
         .summary = u"返送メールを読むメールボックスの設定を表示します (パスワードは、設定済みかどうかだけを表示します)。"_qs,
         .notes = u"見出しは 項目、値 です。設定されていなければ、そのことを標準エラーに表示します。"_qs,
         .run = Show,
         .output = Output::Table},
    });

}  // namespace
}  // namespace yorukana::cli::mailbox_account_command
