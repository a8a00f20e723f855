// server: the SMTP and POP settings of all sending, and the test send, without the desktop.
// Passwords are read from standard input (one line each) or asked at the terminal with
// echo off, never taken from arguments, which other users can see in the process list.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "mail/MailError.h"
#include "mail/SenderDomainCheck.h"
#include "sending/DkimKeys.h"
#include "sending/SendTestMail.h"
#include "sending/SendConfirmation.h"
#include "sending/ServerSettings.h"
#include "store/MagazineRecord.h"

namespace yorukana::cli::server_command {
namespace {

// Parses the options of server show, set and test, and prints, changes or tries out the stored
// connection settings. Each of the three handlers gets its ServerSettings from Load, which opens
// the data store first. Set works on that copy: it applies the given options, fills in missing
// ports, reads passwords, checks the merged result and only then saves, so a refused value leaves
// the stored connection settings as they were. Test saves no settings; it goes from the local
// checks to the POP login, the DKIM signer, the test mail and finally the advice about the
// sender's domain.
bool Switch(const QString& value, const QString& option)
{
    if (value == u"on"_qs)
        return true;
    if (value == u"off"_qs)
        return false;
    throw UsageError(option + u" は on か off で指定してください"_qs);
}

int Port(const QString& value, const QString& option)
{
    // toInt clears ok for empty text, for anything that is not a whole number and for numbers too
    // large for an int. "587" gives 587, "abc" fails on ok, and "0" and "70000" fail on the range.
    bool ok = false;
    const int port = value.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw UsageError(option + u" は 1 から 65535 の数で指定してください: "_qs + value);
    return port;
}

// A cap: a count of recipients, or none (an empty value, "none" or 0).
int Cap(const QString& value, const QString& option)
{
    // Taken before toInt, which would fail on both forms. The rest of the program sees "no limit"
    // as 0, so "0" needs no case of its own: it passes the check below and comes back as 0, while
    // "-1" is refused.
    if (value.isEmpty() || value == u"none"_qs)
        return 0;
    bool ok = false;
    const int cap = value.toInt(&ok);
    if (!ok || cap < 0)
        throw UsageError(option + u" は 0 以上の数 (0、空、none は制限なし) で指定してください: "_qs + value);
    return cap;
}

int Connections(const QString& value)
{
    bool ok = false;
    const int count = value.toInt(&ok);
    // The bound and the message both come from kMaxConnections, but the help of --connections at
    // the end spells the range out in digits and has to be changed with it.
    if (!ok || count < 1 || count > kMaxConnections)
        throw UsageError(u"--connections は 1 から "_qs + QString::number(kMaxConnections) + u" の数で指定してください: "
                         + value);
    return count;
}

QString CapText(int cap)
{
    // The way back from Cap: 300 is shown as "300" and 0 as an empty cell, which Cap would again
    // read as no limit.
    return cap > 0 ? QString::number(cap) : QString();
}

QString OnOff(bool on)
{
    // The same two words that Switch accepts, so a shown value can be given back to set.
    return on ? u"on"_qs : u"off"_qs;
}

QString PasswordState(const QString& password)
{
    // Tells only whether a password is stored; the password itself does not reach the table.
    return password.isEmpty() ? u"(なし)"_qs : u"(設定済み)"_qs;
}

// Problems with stored passwords are told on standard error unless the caller refuses
// with them itself.
ServerSettings Load(ServerSettingsRows* rows = nullptr, bool tellProblems = true)
{
    OpenDataStore();
    ServerSettings settings;
    QStringList problems;
    // Password problems are gathered in the list, not thrown here, so the caller still receives
    // settings it can show or repair.
    const ServerSettingsRows found = LoadServerSettings(settings, &problems);
    if (tellProblems)
        for (const QString& problem : problems)
            PrintError(problem);
    // Set asks for the rows and hands them back to SaveServerSettings; Show and Test do not need
    // them.
    if (rows)
        *rows = found;
    return settings;
}

int Show(Options& options)
{
    // Taken before expectNoMore, so that --format does not count as an option left over.
    const TableFormat format = TakeTableFormat(options);
    options.expectNoMore();
    const ServerSettings s = Load();
    TableWriter table(format, {u"項目"_qs, u"値"_qs});
    table.row({u"SMTPサーバ"_qs, s.smtpServer});
    table.row({u"ポート"_qs, QString::number(s.smtpPort)});
    table.row({u"認証"_qs, OnOff(s.smtpAuth)});
    table.row({u"SSL"_qs, OnOff(s.useSsl)});
    table.row({u"ユーザ名"_qs, s.smtpUser});
    table.row({u"パスワード"_qs, PasswordState(s.smtpPassword)});
    table.row({u"POP before SMTP"_qs, OnOff(s.popBeforeSmtp)});
    table.row({u"POPサーバ"_qs, s.popServer});
    table.row({u"POPポート"_qs, QString::number(s.popPort)});
    table.row({u"POPユーザ名"_qs, s.popUser});
    table.row({u"POPパスワード"_qs, PasswordState(s.popPassword)});
    // Not a part of ServerSettings: this is the default for new magazines, read on its own. The
    // choice of existing magazines may differ from it.
    table.row({Utf8ChoiceCaption() + u"（新しいマガジンの既定）"_qs, OnOff(DefaultUtf8WhenNeeded())});
    table.row({u"1 分あたりの最大送信数"_qs, CapText(s.caps.perMinute)});
    table.row({u"1 時間あたりの最大送信数"_qs, CapText(s.caps.perHour)});
    table.row({u"1 日あたりの最大送信数"_qs, CapText(s.caps.perDay)});
    table.row({u"同時接続数"_qs, QString::number(s.connections)});
    table.finish();
    return 0;
}

int Set(Options& options)
{
    // An option that is absent leaves its stored value alone, which is not the same as one given
    // empty: --per-day with an empty value removes the daily cap, and no --per-day keeps it. All
    // options are taken before expectNoMore, and a new one must be too.
    const auto smtp = options.value(u"--smtp"_qs);
    const auto port = options.value(u"--port"_qs);
    const auto auth = options.value(u"--auth"_qs);
    const auto ssl = options.value(u"--ssl"_qs);
    const auto user = options.value(u"--user"_qs);
    const auto pop = options.value(u"--pop"_qs);
    const auto popPort = options.value(u"--pop-port"_qs);
    const auto popUser = options.value(u"--pop-user"_qs);
    const bool noPop = options.flag(u"--no-pop"_qs);
    const auto utf8 = options.value(u"--utf8"_qs);
    const auto perMinute = options.value(u"--per-minute"_qs);
    const auto perHour = options.value(u"--per-hour"_qs);
    const auto perDay = options.value(u"--per-day"_qs);
    const auto connections = options.value(u"--connections"_qs);
    options.expectNoMore();
    // Refused before the store is opened, since the two sides contradict each other and neither
    // could win by a clear rule.
    if (noPop && (pop || popPort || popUser))
        throw UsageError(u"--no-pop と --pop は同時に指定できません"_qs);

    ServerSettingsRows rows;
    ServerSettings s = Load(&rows);
    if (smtp)
        s.smtpServer = *smtp;
    if (port)
        s.smtpPort = Port(*port, u"--port"_qs);
    if (auth)
        s.smtpAuth = Switch(*auth, u"--auth"_qs);
    if (ssl)
        s.useSsl = Switch(*ssl, u"--ssl"_qs);
    // Naming a POP server also turns POP before SMTP on. --pop-port and --pop-user only change
    // their own values and leave the switch as stored.
    if (pop) {
        s.popBeforeSmtp = true;
        s.popServer = *pop;
    }
    if (popPort)
        s.popPort = Port(*popPort, u"--pop-port"_qs);
    if (noPop)
        s.popBeforeSmtp = false;
    // Checked with the other values, written after them.
    const bool utf8On = utf8 && Switch(*utf8, u"--utf8"_qs);
    if (perMinute)
        s.caps.perMinute = Cap(*perMinute, u"--per-minute"_qs);
    if (perHour)
        s.caps.perHour = Cap(*perHour, u"--per-hour"_qs);
    if (perDay)
        s.caps.perDay = Cap(*perDay, u"--per-day"_qs);
    if (connections)
        s.connections = Connections(*connections);
    // No port stored and none given: the usual one, said aloud, never 0.
    if (!port && (s.smtpPort < 1 || s.smtpPort > 65535)) {
        // Reached only when the stored port is out of range, since a port given with --port has
        // already passed Port. The default goes into the copy here and is stored with everything
        // else below.
        s.smtpPort = kDefaultSmtpPort;
        PrintLine(u"SMTPのポートが未設定のため "_qs + QString::number(kDefaultSmtpPort)
                  + u" (サブミッションポート) を使います。別のポートは --port N で指定してください"_qs);
    }
    // Asked after --pop and --no-pop have been applied, so a publisher who does not use POP hears
    // nothing about its port. With --pop given and a stored port of 0, the default is used and
    // announced.
    if (s.popBeforeSmtp && !popPort && (s.popPort < 1 || s.popPort > 65535)) {
        s.popPort = kDefaultPopPort;
        PrintLine(u"POPのポートが未設定のため "_qs + QString::number(kDefaultPopPort)
                  + u" を使います。別のポートは --pop-port N で指定してください"_qs);
    }
    // A new user name comes with its password, first the SMTP one, then the POP one.
    if (user) {
        // Read only after every option value has been parsed, so a mistyped port or cap is
        // reported before anyone types a password. The stored password is replaced even when the
        // name given is the same as before.
        s.smtpUser = *user;
        s.smtpPassword = ReadPassword(u"SMTPのパスワード: "_qs);
    }
    // With both names given and the input piped, the first line has already gone to SMTP. Swapping
    // these two blocks would swap the passwords.
    if (popUser) {
        s.popUser = *popUser;
        s.popPassword = ReadPassword(u"POPのパスワード: "_qs);
    }

    // The checks of the connection dialog, in its order.
    if (s.popBeforeSmtp && s.popUser.isEmpty())
        throw CommandError(u"ユーザ名を入力してください (--pop-user)"_qs);
    if (s.popBeforeSmtp && s.popPassword.isEmpty())
        throw CommandError(u"パスワードを入力してください (--pop-user と POP のパスワード)"_qs);
    if (s.popBeforeSmtp && s.popServer.isEmpty())
        throw CommandError(u"POPサーバを入力してください (--pop)"_qs);
    // These checks look at the merged settings, not at the options: "--auth on" alone passes when
    // a user name and password are already stored, and is refused when either is empty.
    if (s.smtpAuth && s.smtpUser.isEmpty())
        throw CommandError(u"ユーザ名を入力してください (--user)"_qs);
    if (s.smtpAuth && s.smtpPassword.isEmpty())
        throw CommandError(u"パスワードを入力してください (--user と SMTP のパスワード)"_qs);

    // Ports and the characters of the logins; the message never shows a password.
    if (const std::optional<ServerSettingsProblem> problem = CheckServerSettings(s))
        throw CommandError(problem->message);

    // The first write in this method. Every refusal above throws before it.
    SaveServerSettings(s, rows);
    PrintLine(u"接続情報を保存しました"_qs);
    // The choice is each magazine's now; the option that set it for all sending still
    // does, for every magazine and for those added later.
    if (utf8) {
        // Depends on the option being present, not on its value: utf8On is false both for "--utf8
        // off" and for no --utf8 at all, and the latter must not touch the magazines.
        const int magazines = WriteUtf8WhenNeededForAll(utf8On);
        PrintLine(u"すべてのマガジン ("_qs + QString::number(magazines) + u" 件) と、これから追加するマガジンの「"_qs
                  + Utf8ChoiceCaption() + u"」を "_qs + OnOff(utf8On) + u" にしました"_qs);
    }
    return 0;
}

int Test(Options& options)
{
    const QStringList rest = options.positional();
    if (rest.size() != 1)
        throw UsageError(u"テスト用アドレスを一つ指定してください"_qs);
    const QString address = rest.first();
    // Load stays silent because PasswordProblem below refuses with the problem itself; otherwise
    // it would be told twice.
    const ServerSettings s = Load(nullptr, false);
    if (s.smtpServer.isEmpty())
        throw CommandError(u"SMTPサーバをセットしてください"_qs);
    if (address.isEmpty())
        throw CommandError(u"メールアドレスをセットしてください"_qs);
    // An empty text means there is no problem. Like the two checks above, this comes before any
    // connection is made.
    if (const QString problem = PasswordProblem(s); !problem.isEmpty())
        throw CommandError(problem);
    // The POP login has to come before the SMTP session, because servers of this kind accept mail
    // only from a client that has just logged in by POP. If it fails, no mail is tried.
    if (s.popBeforeSmtp) {
        try {
            PopBeforeSmtp(s);
        } catch (const MailError& e) {
            throw CommandError(u"POPサーバの接続に失敗しました "_qs + e.text());
        }
    }
    // Signed as the address's domain signs its mail, and refused when its key cannot be read.
    std::shared_ptr<const DkimSigner> signer;
    // Fetched before sending, so a key that cannot be read stops the test with no mail sent.
    try {
        signer = DkimSignerFor(address);
    } catch (const Error& e) {
        throw CommandError(e.text());
    }
    // Kept as text and not thrown, so that the domain check below still runs after a failed send.
    // Empty means success; a failure always starts with a fixed phrase and so is never empty.
    QString failure;
    try {
        SendTestMail(s, address, [](const QString& line) { PrintLine(line); }, SmtpTimeouts::testSend(), signer);
    } catch (const MailError& e) {
        failure = u"送信テストに失敗しました "_qs + e.text();
    }
    // After the test's own result, what the From domain means for delivery: advice only,
    // it never changes the exit code. A refused sender is often what it explains.
    const SenderDomainReport check = CheckSendingDomain(address, s.smtpServer);
    // On failure the reason comes first, and the advice follows it to standard error. The code is
    // returned, not thrown, because the message is already printed.
    if (!failure.isEmpty()) {
        PrintError(failure);
        for (const QString& line : check.lines())
            PrintError(line);
        return 1;
    }
    PrintLine(u"メールを送信しました。確認してください"_qs);
    for (const QString& line : check.lines())
        PrintLine(line);
    return 0;
}

// Ties each subcommand to its handler through .run. The help repeats things the handlers decide,
// such as the order of the two passwords and the default ports, so a change there needs one here.
const Command command(
    u"server"_qs, u"SMTP と POP の接続情報を表示し、保存し、テストメールを送ります。"_qs,
    {
        {.name = u"show"_qs,
         .summary = u"接続情報を表示します (パスワードは、設定済みかどうかだけを表示します)。"_qs,
         .notes = u"見出しは 項目、値 です。"_qs,
         .run = Show,
         .output = Output::Table},
        {.name = u"set"_qs,
         .summary = u"指定した項目を変えて接続情報を保存します (接続情報ダイアログと同じ検査をします)。"_qs,
         .synopsis = u"[--smtp ホスト] [--port 番号] [--auth on|off] [--ssl on|off] [--user ユーザ名]\n"
                     u"[--pop ホスト] [--pop-port 番号] [--pop-user ユーザ名] [--no-pop] [--utf8 on|off]\n"
                     u"[--per-minute 数] [--per-hour 数] [--per-day 数] [--connections 数]"_qs,
         .options = {{u"--smtp ホスト"_qs, u"SMTP サーバ"_qs},
                     {u"--port 番号"_qs, u"SMTP のポート。465 は最初から TLS で接続します"_qs},
                     {u"--auth on|off"_qs, u"SMTP 認証を使うか"_qs},
                     {u"--ssl on|off"_qs, u"SSL を使うか: 認証を使うとき STARTTLS で暗号化します"_qs},
                     {u"--user ユーザ名"_qs, u"SMTP のユーザ名。SMTP のパスワードを標準入力から一行読みます"_qs},
                     {u"--pop ホスト"_qs, u"POP before SMTP を有効にし、この POP サーバを使います"_qs},
                     {u"--pop-port 番号"_qs, u"POP のポート"_qs},
                     {u"--pop-user ユーザ名"_qs, u"POP のユーザ名。POP のパスワードを標準入力から一行読みます"_qs},
                     {u"--no-pop"_qs, u"POP before SMTP を無効にし、POP の設定を消します"_qs},
                     {u"--utf8 on|off"_qs,
                      u"すべてのマガジンと、これから追加するマガジンの「ISO-2022-JP で読めない文字（機種依存文字など）を\n"
                      u"含むメールは UTF-8 で送る」を変えます。マガジンごとには magazine edit --utf8 で変えます"_qs},
                     {u"--per-minute 数"_qs, u"1 分あたりの最大送信数 (宛先の数)。0、空、none は制限なし"_qs},
                     {u"--per-hour 数"_qs, u"1 時間あたりの最大送信数"_qs},
                     {u"--per-day 数"_qs, u"1 日あたりの最大送信数。達すると送信を止め、残りは send --resume で送ります"_qs},
                     {u"--connections 数"_qs,
                      u"同時接続数 (1 から 8、既定 1)。1 人に 1 通ずつ送るとき、この数の接続に分けて送ります"_qs}},
         .notes = u"パスワードは引数では受け取りません (ほかの利用者にプロセス一覧で見えるため)。--user と\n"
                  u"--pop-user の両方を指定したときは SMTP、POP の順に一行ずつ読みます。端末ではエコーなしで尋ねます。\n"
                  u"ポートが保存されておらず指定もないときは SMTP 587、POP 110 を使います。\n"
                  u"SMTP のパスワードは NUL 以外のどの文字も使えます (認証では Base64 で送るため)。\n"
                  u"POP のパスワードには改行やタブなどの制御文字は使えません (USER/PASS はそのまま送るため)。\n"
                  u"最大送信数は、直前の 1 分、1 時間、24 時間にサーバに渡した宛先の数を、どの発行の分も合わせて\n"
                  u"数えます。一括送信の 1 通は宛先の数だけ数えます。\n"
                  u"同時接続数の接続はそれぞれがログインします (POP before SMTP も)。サーバが開かせない接続は\n"
                  u"使わずに送ります。一括送信は 1 本の接続で送ります。"_qs,
         .run = Set},
        {.name = u"test"_qs,
         .summary = u"テストメールを送り、SMTP のやりとりを表示します。"_qs,
         .synopsis = u"アドレス"_qs,
         .options = {{u"アドレス"_qs, u"テストメールの宛先"_qs}},
         .notes = u"送れなければ理由を表示し、終了コード 1 で終わります。\n"
                  u"続けて、そのアドレス (テストメールの差出人でもあります) のドメインの SPF と DMARC を DNS で\n"
                  u"調べ、そのドメインを差出人にしたメールがこの SMTPサーバから届くかを表示します。SPF がないとき、\n"
                  u"または DMARC が p=quarantine か p=reject なのに SMTPサーバがそのドメインのものでないときは\n"
                  u"注意と対策を表示します。この確認は終了コードを変えません。DNS が答えなければ、確認できなかった\n"
                  u"とだけ表示します。"_qs,
         .run = Test},
    });

}  // namespace
}  // namespace yorukana::cli::server_command
