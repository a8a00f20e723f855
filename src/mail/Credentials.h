#pragma once
// Which characters a user name and a password may hold on their way to each server. The
// answer is a message that names the field and never shows its value: a password, even
// half of one, must not appear in a message box, on a terminal or in a log.
//
// SMTP AUTH (LOGIN and PLAIN) carries both in Base64, so no character of them ever stands
// in the command line as itself: a tab or any other character is harmless there. Only NUL
// is refused, because PLAIN separates the user name from the password by NUL.
// POP3 USER and PASS carry them as they are, on a command line ended by CR LF. CR, LF and
// NUL would end or cut the line, and RFC 1939 wants printable arguments: servers differ in
// what they do with a tab or another control character (strip it, split at it), and the
// login would fail without the user seeing why. So every control character is refused
// there; spaces and non-ASCII characters (sent as UTF-8) stay allowed.
// A user name is typed, never generated: a control character in it is a pasting mistake,
// refused for both servers.

#include <QString>
#include <QStringView>

#include <optional>

namespace yorukana {

enum class LoginField { User, Password };

struct LoginProblem {
    LoginField field;
    QString message;
};

std::optional<LoginProblem> SmtpLoginProblem(QStringView user, QStringView password);
std::optional<LoginProblem> Pop3LoginProblem(QStringView user, QStringView password);

}  // namespace yorukana
