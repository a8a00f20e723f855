/*
 * Checks a user name and password and returns the first problem found, the user name before the
 * password, or nullopt. The servers differ in the password: SMTP refuses only NUL there, POP3
 * every control character.
 */
#include "mail/Credentials.h"

#include "platform/PlainText.h"

namespace yorukana {

std::optional<LoginProblem> SmtpLoginProblem(QStringView user, QStringView password)
{
    if (HasControlCharacter(user))
        return LoginProblem{LoginField::User, u"SMTPのユーザ名に改行やタブなどの制御文字は使えません"_qs};
    if (password.contains(QChar(0)))
        return LoginProblem{LoginField::Password, u"SMTPのパスワードにNUL文字は使えません"_qs};
    return std::nullopt;
}

std::optional<LoginProblem> Pop3LoginProblem(QStringView user, QStringView password)
{
    if (HasControlCharacter(user))
        return LoginProblem{LoginField::User, u"POPのユーザ名に改行やタブなどの制御文字は使えません"_qs};
    if (HasControlCharacter(password))
        return LoginProblem{LoginField::Password, u"POPのパスワードに改行やタブなどの制御文字は使えません"_qs};
    return std::nullopt;
}

}  // namespace yorukana
