/*
 * Keeps the POP3 account used for scanning in one common row and turns it into connection options.
 * Loading replaces unusable numbers with defaults, while saving refuses them; both must use the
 * same positions in numbers and texts.
 */
#include "sending/ScanAccount.h"

#include "mail/Credentials.h"
#include "mail/SecretStore.h"
#include "platform/Error.h"
#include "store/CommonRows.h"

#include <limits>

namespace yorukana {

ScanAccount LoadScanAccount()
{
    ScanAccount account;
    const std::optional<CommonRow> row = ReadCommonRow(kScanAccountKey, 0);
    if (!row)
        return account;
    const auto inRange = [](qint64 n, qint64 low, qint64 high) { return n >= low && n <= high; };
    if (inRange(row->numbers[0], 1, 65535))
        account.port = int(row->numbers[0]);
    account.secure = row->numbers[1] != 0;
    // A limit edited by hand into no count pauses nobody early rather than everybody.
    if (inRange(row->numbers[2], 1, std::numeric_limits<int>::max()))
        account.bounceLimit = int(row->numbers[2]);
    account.server = row->texts[0];
    account.user = row->texts[1];
    try {
        account.password = RevealSecret(row->texts[2]);
    } catch (const SecretError& e) {
        // A password that cannot be revealed does not fail the load: the other settings still
        // arrive, with the reason beside them.
        account.passwordProblem = e.text();
    }
    return account;
}

std::optional<QString> ScanAccountProblem(const ScanAccount& account)
{
    if (account.port < 1 || account.port > 65535)
        return u"受信サーバーのポートは 1 から 65535 の数で指定してください"_qs;
    if (account.bounceLimit < 1)
        return u"配信停止にする返送の回数は 1 以上の数で指定してください"_qs;
    if (const std::optional<LoginProblem> p = Pop3LoginProblem(account.user, account.password))
        return p->message;
    return std::nullopt;
}

void SaveScanAccount(const ScanAccount& account)
{
    if (const std::optional<QString> problem = ScanAccountProblem(account))
        throw Error(*problem);
    const std::optional<CommonRow> old = ReadCommonRow(kScanAccountKey, 0);
    const QString oldPassword = old ? old->texts[2] : QString();
    // Given the old stored form too; a result equal to it means there is nothing to forget below.
    const QString password = ProtectChangedSecret(account.password, oldPassword, u"pop-scan"_qs);
    CommonRow row;
    row.numbers = {account.port, account.secure ? 1 : 0, account.bounceLimit};
    row.texts = {account.server, account.user, password};
    try {
        WriteCommonRow(kScanAccountKey, row);
    } catch (...) {
        // The row still holds the old password text, so only the new secret is dropped.
        if (password != oldPassword)
            ForgetSecret(password);
        throw;
    }
    // Forgotten only after the new row is written, so the stored row does not point to a dropped
    // secret.
    if (password != oldPassword)
        ForgetSecret(oldPassword);
}

Pop3Options Pop3OptionsFor(const ScanAccount& account, int timeoutMs)
{
    Pop3Options options;
    options.host = account.server;
    options.port = account.port;
    options.user = account.user;
    options.password = account.password;
    // A secure account upgrades with STARTTLS except on the TLS port, where encryption starts with
    // the connection.
    options.startTls = account.secure && account.port != kPop3TlsPort;
    options.connectTimeoutMs = timeoutMs;
    options.replyTimeoutMs = timeoutMs;
    return options;
}

}  // namespace yorukana
