/*
 * Moves the mail server settings between CommonTBL, the secret store and the mail clients'
 * options. Loading opens the stored passwords and records why one could not be opened; saving
 * checks the settings, protects changed passwords, writes the rows in one transaction and only
 * then drops the replaced secrets. The same care applies to protecting clear passwords and to
 * restoring a backup: secrets live outside the database transaction, so each failure path has to
 * forget the ones it has just made.
 */
#include "sending/ServerSettings.h"

#include "mail/Credentials.h"
#include "mail/SecretStore.h"
#include "sending/ScanAccount.h"
#include "store/CommonRows.h"
#include "store/Store.h"

#include <limits>

namespace yorukana {

namespace {

constexpr int kSettingsKey = 100;
constexpr int kSmtpRow = 1;
constexpr int kPopRow = 2;

// Turns a failure into an empty password, so the other settings still load. The reason goes to
// `problem`, which PasswordProblem reads later, and to the list if the caller gave one.
QString Reveal(const QString& stored, QStringList* problems, QString& problem)
{
    try {
        return RevealSecret(stored);
    } catch (const SecretError& e) {
        problem = e.text();
        if (problems)
            problems->append(e.text());
        return {};
    }
}

// The str3 values as they are stored now.
std::pair<QString, QString> StoredPasswords()
{
    // A missing row leaves its string null, which compares equal to an empty one in
    // SaveServerSettings. The values stay in their stored form, not revealed, because they are
    // compared with other stored forms.
    QString smtp, pop;
    Query q;
    q.add(u"select key2, str3 from CommonTBL where key1 = "_qs + QString::number(kSettingsKey));
    for (q.open(); !q.eof(); q.next()) {
        if (q.integer(0) == kSmtpRow)
            smtp = q.text(1);
        else if (q.integer(0) == kPopRow)
            pop = q.text(1);
    }
    return {smtp, pop};
}


bool IsPort(int port)
{
    return port >= 1 && port <= 65535;
}

QVariant TextOrNull(const QString& text, bool null)
{
    return null ? QVariant() : QVariant(text);
}

// Both rows in one transaction.
void WriteRows(const ServerSettings& s, const ServerSettingsRows& rows, const QString& smtpPassword,
               const QString& popPassword)
{
    // An exception anywhere before commit() leaves the old rows in place, which the clean-up in
    // SaveServerSettings relies on.
    Transaction transaction;
    Query q;
    // The flags must come from a load of the same store: an update of a row that does not exist
    // changes nothing and reports no error, so the settings would be lost silently.
    if (rows.smtp) {
        q.add(u"update CommonTBL set int1 = :port, int2 = :auth, int3 = :ssl,"_qs);
        q.add(u"str1 = :server, str2 = :user, str3 = :password"_qs);
        q.add(u"where key1 = 100 and key2 = 1"_qs);
    } else {
        q.add(u"insert into CommonTBL (key1, key2, int1, int2, int3, str1, str2, str3)"_qs);
        q.add(u"values (100, 1, :port, :auth, :ssl, :server, :user, :password)"_qs);
    }
    q.bind(u":port"_qs, s.smtpPort);
    q.bind(u":auth"_qs, s.smtpAuth ? 1 : 0);
    q.bind(u":ssl"_qs, s.useSsl ? 1 : 0);
    q.bind(u":server"_qs, s.smtpServer);
    q.bind(u":user"_qs, s.smtpUser);
    q.bind(u":password"_qs, smtpPassword);
    q.execute();

    // With POP before SMTP off, the row is still written but emptied: port and switch 0, server,
    // user and password null. Turning the switch off and saving therefore discards the earlier POP
    // login.
    const bool off = !s.popBeforeSmtp;
    q.clear();
    if (rows.pop) {
        q.add(u"update CommonTBL set int1 = :port, int2 = :on,"_qs);
        q.add(u"str1 = :server, str2 = :user, str3 = :password"_qs);
        q.add(u"where key1 = 100 and key2 = 2"_qs);
    } else {
        q.add(u"insert into CommonTBL (key1, key2, int1, int2, int3, str1, str2, str3)"_qs);
        q.add(u"values (100, 2, :port, :on, 0, :server, :user, :password)"_qs);
    }
    q.bind(u":port"_qs, off ? 0 : s.popPort);
    q.bind(u":on"_qs, off ? 0 : 1);
    q.bind(u":server"_qs, TextOrNull(s.popServer, off));
    q.bind(u":user"_qs, TextOrNull(s.popUser, off));
    q.bind(u":password"_qs, TextOrNull(popPassword, off));
    q.execute();

    CommonRow caps;
    caps.numbers = {s.caps.perMinute, s.caps.perHour, s.caps.perDay};
    WriteCommonRow(kSendCapsKey, caps);
    CommonRow connections;
    connections.numbers[0] = s.connections;
    WriteCommonRow(kConnectionsKey, connections);
    transaction.commit();
}

}  // namespace

ServerSettingsRows LoadServerSettings(ServerSettings& settings, QStringList* problems)
{
    // The ports outlive the reset so that a caller can preset defaults: with 587 preset, a store
    // without the SMTP row leaves 587, while a stored 25 replaces it.
    const int smtpPort = settings.smtpPort;
    const int popPort = settings.popPort;
    settings = ServerSettings{};
    settings.smtpPort = smtpPort;
    settings.popPort = popPort;

    ServerSettingsRows rows;
    Query q;
    q.add(u"select key2, int1, int2, int3, str1, str2, str3 from CommonTBL where key1 = "_qs
          + QString::number(kSettingsKey));
    for (q.open(); !q.eof(); q.next()) {
        if (q.integer(0) == kSmtpRow) {
            rows.smtp = true;
            settings.smtpPort = int(q.integer(1));
            settings.smtpAuth = q.integer(2) != 0;
            settings.useSsl = q.integer(3) != 0;
            settings.smtpServer = q.text(4);
            settings.smtpUser = q.text(5);
            settings.smtpPassword = Reveal(q.text(6), problems, settings.smtpPasswordProblem);
        } else if (q.integer(0) == kPopRow) {
            rows.pop = true;
            settings.popPort = int(q.integer(1));
            settings.popBeforeSmtp = q.integer(2) != 0;
            settings.popServer = q.text(4);
            settings.popUser = q.text(5);
            settings.popPassword = Reveal(q.text(6), problems, settings.popPasswordProblem);
        }
    }
    q.close();
    settings.caps = LoadSendCaps();
    settings.connections = LoadConnectionCount();
    return rows;
}

int SendCaps::smallest() const
{
    // Zero means "none found yet" here and "no limit" in the caps, so zero caps are skipped. For
    // 0, 100 and 30 `least` goes 0, 100, 30; a plain minimum would give 0.
    int least = 0;
    for (const int cap : {perMinute, perHour, perDay})
        if (cap > 0 && (least == 0 || cap < least))
            least = cap;
    return least;
}

SendCaps LoadSendCaps()
{
    const std::optional<CommonRow> row = ReadCommonRow(kSendCapsKey, 0);
    if (!row)
        return {};
    // A value that is no count (edited by hand, negative) limits nothing rather than all.
    const auto cap = [](qint64 n) { return n > 0 && n <= std::numeric_limits<int>::max() ? int(n) : 0; };
    // Each column is judged alone: 60, -5 and 3000000000 become 60, 0 and 0, the last because it
    // does not fit an int.
    return {cap(row->numbers[0]), cap(row->numbers[1]), cap(row->numbers[2])};
}

int LoadConnectionCount()
{
    const std::optional<CommonRow> row = ReadCommonRow(kConnectionsKey, 0);
    // A value edited by hand past the range sends as the default rather than not at all.
    if (!row || row->numbers[0] < 1 || row->numbers[0] > kMaxConnections)
        return ServerSettings{}.connections;
    return int(row->numbers[0]);
}

QString PasswordProblem(const ServerSettings& settings)
{
    // A problem with a login that is switched off is passed over, so an unreadable POP password
    // does not block sending that never uses it.
    if (settings.smtpAuth && !settings.smtpPasswordProblem.isEmpty())
        return settings.smtpPasswordProblem;
    if (settings.popBeforeSmtp && !settings.popPasswordProblem.isEmpty())
        return settings.popPasswordProblem;
    return {};
}

// Stops at the first problem, in the order SMTP port, SMTP login, caps, connections, POP port, POP
// login, so the caller gets one field to point at.
std::optional<ServerSettingsProblem> CheckServerSettings(const ServerSettings& s)
{
    if (!IsPort(s.smtpPort))
        return ServerSettingsProblem{ServerField::SmtpPort, u"SMTPのポートは 1 から 65535 の数で指定してください"_qs};
    if (s.smtpAuth)
        if (const std::optional<LoginProblem> p = SmtpLoginProblem(s.smtpUser, s.smtpPassword))
            return ServerSettingsProblem{
                p->field == LoginField::User ? ServerField::SmtpUser : ServerField::SmtpPassword, p->message};
    if (s.caps.perMinute < 0 || s.caps.perHour < 0 || s.caps.perDay < 0)
        return ServerSettingsProblem{ServerField::SendCaps, u"最大送信数は 0 以上の数で指定してください (空欄は制限なし)"_qs};
    if (s.connections < 1 || s.connections > kMaxConnections)
        return ServerSettingsProblem{ServerField::Connections, u"同時接続数は 1 から "_qs
                                                                   + QString::number(kMaxConnections)
                                                                   + u" の数で指定してください"};
    if (s.popBeforeSmtp) {
        if (!IsPort(s.popPort))
            return ServerSettingsProblem{ServerField::PopPort, u"POPのポートは 1 から 65535 の数で指定してください"_qs};
        if (const std::optional<LoginProblem> p = Pop3LoginProblem(s.popUser, s.popPassword))
            return ServerSettingsProblem{
                p->field == LoginField::User ? ServerField::PopUser : ServerField::PopPassword, p->message};
    }
    return std::nullopt;
}

void SaveServerSettings(const ServerSettings& s, const ServerSettingsRows& rows)
{
    if (const std::optional<ServerSettingsProblem> problem = CheckServerSettings(s))
        throw Error(problem->message);

    // The secret store may take a while (a keyring asking to be unlocked): done before
    // the transaction, so no write lock is held meanwhile.
    const auto [oldSmtp, oldPop] = StoredPasswords();
    // Outside the try block because nothing has been made yet if this throws. An unchanged
    // password comes back as its stored value, so comparing with oldSmtp tells whether there is a
    // new entry to clean up.
    const QString smtpPassword = ProtectChangedSecret(s.smtpPassword, oldSmtp, u"smtp"_qs);
    QString popPassword;
    try {
        popPassword = s.popBeforeSmtp ? ProtectChangedSecret(s.popPassword, oldPop, u"pop"_qs) : QString();
        WriteRows(s, rows, smtpPassword, popPassword);
    } catch (...) {
        // The rows still point to the old entries; the new ones would be left to nobody.
        if (smtpPassword != oldSmtp)
            ForgetSecret(smtpPassword);
        if (popPassword != oldPop)
            ForgetSecret(popPassword);
        throw;
    }
    // Reached only after the commit. If the stored value went from A to B, A is forgotten here,
    // whereas a failed save forgets B; if it stayed A, neither path touches it.
    if (smtpPassword != oldSmtp)
        ForgetSecret(oldSmtp);
    if (popPassword != oldPop)
        ForgetSecret(oldPop);
}

SmtpOptions SmtpOptionsFor(const ServerSettings& settings, const SmtpTimeouts& timeouts)
{
    SmtpOptions options;
    options.host = settings.smtpServer;
    options.port = settings.smtpPort;
    options.timeouts = timeouts;
    // The port is decided first: 465 means TLS from the start even with useSsl off. On 587,
    // authentication with SSL gives STARTTLS, and SSL without authentication leaves the default
    // security.
    if (settings.smtpPort == kSmtpsPort)
        options.security = SmtpSecurity::ImplicitTls;
    else if (settings.smtpAuth && settings.useSsl)
        options.security = SmtpSecurity::StartTls;
    if (settings.smtpAuth) {
        options.user = settings.smtpUser;
        options.password = settings.smtpPassword;
    }
    return options;
}

Pop3Options Pop3OptionsFor(const ServerSettings& settings, int timeoutMs)
{
    Pop3Options options;
    options.host = settings.popServer;
    options.port = settings.popPort;
    options.user = settings.popUser;
    options.password = settings.popPassword;
    // Connecting and waiting for a reply each get the full time, so a login may take longer than
    // timeoutMs in total.
    options.connectTimeoutMs = timeoutMs;
    options.replyTimeoutMs = timeoutMs;
    return options;
}

QStringList ProtectClearPasswords()
{
    struct PasswordRow {
        int key1;
        int key2;
        const char16_t* purpose;  // as the save of each names it
    };
    const PasswordRow rows[] = {{kSettingsKey, kSmtpRow, u"smtp"}, {kSettingsKey, kPopRow, u"pop"},
                                {kScanAccountKey, 0, u"pop-scan"}};
    QStringList written;
    try {
        for (const PasswordRow& r : rows) {
            std::optional<CommonRow> row = ReadCommonRow(r.key1, r.key2);
            // Missing rows, empty passwords and values already protected are skipped, so a second
            // run writes nothing.
            if (!row || row->texts[2].isEmpty() || IsProtectedSecret(row->texts[2]))
                continue;
            const QString value = ProtectSecret(row->texts[2], QString::fromUtf16(r.purpose));
            // Noted before the row is written, so that a failing WriteCommonRow still leaves the
            // new value on the list to forget.
            written << value;
            row->texts[2] = value;
            WriteCommonRow(r.key1, *row);
        }
    } catch (...) {
        for (const QString& value : written)
            ForgetSecret(value);
        throw;
    }
    return written;
}

RestoreOutcome RestoreBackupProtectingPasswords(const QString& path, const BackupProgress& progress)
{
    QStringList written;
    try {
        // If the callback itself throws, ProtectClearPasswords has already forgotten its values
        // and `written` is still empty. If the restore fails after it, `written` holds them for
        // the loop below.
        return RestoreBackup(path, progress, [&written] { written = ProtectClearPasswords(); });
    } catch (...) {
        for (const QString& value : written)
            ForgetSecret(value);
        throw;
    }
}

}  // namespace yorukana
