#include "sending/SendConfirmation.h"

namespace yorukana {

SendConfirmation::SendConfirmation(const QString& description) : lines_{description} {}

SendConfirmation SendConfirmation::forIssue(const IssueToRecord& issue, const QStringList& fieldNames)
{
    SendConfirmation confirmation(issue.target.description);
    confirmation.addLine(PostSendChangesLine(issue.choices, fieldNames));
    return confirmation;
}

void SendConfirmation::addLine(const QString& line)
{
    if (!line.isEmpty())
        lines_ << line;
}

QString SendConfirmation::question() const
{
    return lines_.join(u"\r\n") + u"\r\n上記の条件でメールを送信します。よろしいですか？";
}

QString PostSendChangesLine(const PostSendChoices& choices, const QStringList& fieldNames)
{
    static const char16_t* const places[] = {u"フラグ１", u"フラグ２", u"フラグ３", u"カウンタ１",
                                             u"カウンタ２", u"日付１", u"日付２"};
    static const char16_t* const changes[] = {u" = ON", u" = ON", u" = ON", u" +1", u" +1", u" = 今日", u" = 今日"};
    QStringList parts;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (!choices[i])
            continue;
        QString name = fieldNames.value(qsizetype(i));
        if (name.isEmpty())
            name = QString::fromUtf16(places[i]);
        parts << name + QString::fromUtf16(changes[i]);
    }
    return parts.isEmpty() ? QString() : u"送信後: " + parts.join(u'、');
}

}  // namespace yorukana
