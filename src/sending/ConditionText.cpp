#include "sending/ConditionText.h"

#include "platform/TextFile.h"

#include <QRegularExpression>

namespace yorukana {

QString ToSqlForm(const QString& display, const QStringList& fieldNames)
{
    QString text = display;
    const char16_t* const columns[] = {u"U.Flg1", u"U.Flg2", u"U.Flg3", u"U.Count1", u"U.Count2"};
    for (int i = 0; i < 5; ++i)
        if (!fieldNames.value(i).isEmpty())
            text.replace(fieldNames.value(i), QString::fromUtf16(columns[i]));
    for (int date = 1; date <= 2; ++date) {
        const QString name = fieldNames.value(4 + date);
        if (name.isEmpty())
            continue;
        const QString column = u"U.UserDate" + QString::number(date);
        const std::pair<const char16_t*, QString> parts[] = {
            {u"(年月日)", column},
            {u"(月日)", u"mid(" + column + u",5,4)"},
            {u"(年)", u"mid(" + column + u",1,4)"},
            {u"(月)", u"mid(" + column + u",5,2)"},
            {u"(日)", u"mid(" + column + u",7,2)"},
        };
        for (const auto& [suffix, sql] : parts)
            text.replace(name + QString::fromUtf16(suffix), sql);
    }
    static const QRegularExpression on(u"ON"_qs, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression off(u"OFF"_qs, QRegularExpression::CaseInsensitiveOption);
    text.replace(on, u"1"_qs);
    text.replace(off, u"0"_qs);
    return text;
}

QString LoadConditionFile(const QString& path)
{
    const QString text = ReadTextFile(path);
    QString display = SplitLines(text).join(u"\r\n"_qs);
    if (text.endsWith(u'\n') || text.endsWith(u'\r'))
        display += u"\r\n";
    return display;
}

}  // namespace yorukana
