/*
 * Carries a free condition between the form a person edits, with the user's own field names, and
 * SQL over MagUser. ItemText and ConnectorText give the pieces to insert; ToSqlForm swaps names
 * for columns; CheckCondition scans the structure and then runs a count; ConditionWarning puts the
 * names back into the error through ToDisplayTerms. The list of names has one fixed order
 * throughout, five plain fields and then two dates, and kDateParts serves both directions of the
 * translation.
 */
#include "sending/ConditionText.h"

#include "sending/Conditions.h"

#include <array>

namespace yorukana {
namespace {

// The columns of names 1-5 and the two dates.
constexpr std::array<const char16_t*, 5> kPlainColumns = {u"U.Flg1", u"U.Flg2", u"U.Flg3", u"U.Count1", u"U.Count2"};
constexpr std::array<const char16_t*, 2> kDateColumns = {u"U.UserDate1", u"U.UserDate2"};

// A date part: its bracketed suffix, the expression over a date column (%1) and how
// today's date is written for it.
struct DatePart {
    const char16_t* suffix;
    const char16_t* expression;
    const char16_t* format;
};
// The order must match ItemValues for dates, because ItemText uses the same choice as index here.
// Expression and format must cut the same digits: of "20240315", mid(%1,5,4) is "0315", which is
// what "MMdd" writes.
constexpr std::array<DatePart, 5> kDateParts = {{
    {u"(年月日)", u"%1", u"yyyyMMdd"},
    {u"(月日)", u"mid(%1,5,4)", u"MMdd"},
    {u"(年)", u"mid(%1,1,4)", u"yyyy"},
    {u"(月)", u"mid(%1,5,2)", u"MM"},
    {u"(日)", u"mid(%1,7,2)", u"dd"},
}};

const QString kInsertEnd = u" \r\n"_qs;

QString NameAt(const QStringList& names, int index)
{
    // value() gives empty text past the end, so a short list counts as fields without names.
    return names.value(index);
}

char16_t AsciiUpper(char16_t c)
{
    // Full-width letters pass unchanged, so "ＯＮ" is not taken for "ON".
    return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
}

// Every occurrence of word (upper-case ASCII) in any mix of ASCII letter case.
QString ReplaceAsciiNoCase(const QString& text, QStringView word, QStringView by)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // The length test comes first so that the loop never reads past the end of the text.
        bool match = i + word.size() <= text.size();
        for (qsizetype k = 0; match && k < word.size(); ++k)
            match = AsciiUpper(text[i + k].unicode()) == word[k].unicode();
        if (match) {
            out += by;
            i += word.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

ItemKind ItemKindAt(int position)
{
    // Positions count from 1, in the order of kPlainColumns followed by kDateColumns.
    if (position <= 3)
        return ItemKind::Flag;
    if (position <= 5)
        return ItemKind::Counter;
    return ItemKind::Date;
}

QStringList ItemOperators(ItemKind kind)
{
    if (kind == ItemKind::Flag)
        return {u"="_qs, u"<>"_qs};
    return {u"="_qs, u">"_qs, u">="_qs, u"<"_qs, u"<="_qs, u"<>"_qs};
}

QStringList ItemValues(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Flag: return {u"OFF"_qs, u"ON"_qs};
    case ItemKind::Counter: return {u"数字"_qs};
    case ItemKind::Date: return {u"年月日"_qs, u"月日"_qs, u"年"_qs, u"月"_qs, u"日"_qs};
    }
    return {};
}

QStringList ConnectorChoices()
{
    return {u"かつ　(AND)"_qs, u"または (OR)"_qs};
}

QString ItemText(int position, const QString& name, const QString& op, int valueChoice, const QDate& today)
{
    const ItemKind kind = ItemKindAt(position);
    const QStringList values = ItemValues(kind);
    // An unknown choice becomes the first value, which also keeps the index into kDateParts in
    // range.
    const int choice = (valueChoice >= 0 && valueChoice < values.size()) ? valueChoice : 0;
    switch (kind) {
    case ItemKind::Flag:
        return name + u' ' + op + u' ' + values[choice] + kInsertEnd;
    case ItemKind::Counter:
        // The 0 stands in for the number the publisher types over it.
        return name + u' ' + op + u" 0" + kInsertEnd;
    case ItemKind::Date: {
        const DatePart& part = kDateParts[size_t(choice)];
        // For a date field 入会日 with month and day chosen, "=" and 15 March, this gives "入会日(月日) =
        // '0315'" and the line end.
        return name + QString::fromUtf16(part.suffix) + u' ' + op + u" '"
               + today.toString(QString::fromUtf16(part.format)) + u'\'' + kInsertEnd;
    }
    }
    return {};
}

QString ConnectorText(int choice)
{
    switch (choice) {
    case 0: return u" AND "_qs + kInsertEnd;
    case 1: return u" OR "_qs + kInsertEnd;
    default: return kInsertEnd;
    }
}

// With 入会日 as the first date name, "入会日(月日) = '0315'" becomes "mid(U.UserDate1,5,4) = '0315'", and
// a flag compared with ON is compared with 1.
QString ToSqlForm(const QString& display, const QStringList& names)
{
    QString sql = display;
    for (size_t i = 0; i < kPlainColumns.size(); ++i) {
        const QString name = NameAt(names, int(i));
        // QString::replace finds an empty string at every position, so a field without a name has
        // to be skipped.
        if (!name.isEmpty())
            sql.replace(name, QString::fromUtf16(kPlainColumns[i]), Qt::CaseSensitive);
    }
    for (size_t d = 0; d < kDateColumns.size(); ++d) {
        // An empty date name is skipped too: a bare "(月日)" names no field.
        const QString name = NameAt(names, int(kPlainColumns.size() + d));
        if (name.isEmpty())
            continue;
        // The order of the parts does not matter here: each suffix is a complete bracket, so "(月)"
        // is not found inside "(月日)".
        for (const DatePart& part : kDateParts)
            sql.replace(name + QString::fromUtf16(part.suffix),
                        QString::fromUtf16(part.expression).arg(QString::fromUtf16(kDateColumns[d])),
                        Qt::CaseSensitive);
    }
    // Only after the names: a field name with "on" in it would otherwise be changed before it
    // could be found.
    sql = ReplaceAsciiNoCase(sql, u"ON", u"1");
    sql = ReplaceAsciiNoCase(sql, u"OFF", u"0");
    return sql;
}

QString ToDisplayTerms(const QString& text, const QStringList& names)
{
    QString out = text;
    // The date parts before the bare date columns, which each of them holds.
    auto replaceDates = [&](bool bare) {
        for (size_t d = 0; d < kDateColumns.size(); ++d) {
            const QString name = NameAt(names, int(kPlainColumns.size() + d));
            if (name.isEmpty())
                continue;
            for (const DatePart& part : kDateParts)
                if ((QStringView(part.expression) == u"%1") == bare)
                    out.replace(QString::fromUtf16(part.expression).arg(QString::fromUtf16(kDateColumns[d])),
                                name + QString::fromUtf16(part.suffix), Qt::CaseSensitive);
        }
    };
    // Bare columns first would turn "mid(U.UserDate1,5,4)" into "mid(入会日(年月日),5,4)", and the
    // month-and-day form would no longer be found.
    replaceDates(false);
    replaceDates(true);
    for (size_t i = 0; i < kPlainColumns.size(); ++i) {
        const QString name = NameAt(names, int(i));
        if (!name.isEmpty())
            out.replace(QString::fromUtf16(kPlainColumns[i]), name, Qt::CaseSensitive);
    }
    return out;
}

// Returns the message for the first problem found, or empty text. Characters inside quotes are not
// examined. The rules matter because CheckClause puts the text inside parentheses of its own, and
// the condition must not be able to end them.
QString ConditionStructureProblem(const QString& sql)
{
    int depth = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // A null character after the last one, so the two-character tests below fail there.
        const QChar next = i + 1 < sql.size() ? sql[i + 1] : QChar();
        if (c == u'\'' || c == u'"') {
            // Quoted text runs to the next lone quote of its kind; a doubled one stays inside.
            qsizetype j = i + 1;
            for (;; ++j) {
                if (j >= sql.size())
                    return u"引用符（' または \"）が閉じていません。"_qs;
                if (sql[j] == c) {
                    // In 'it''s' the quotes at 3 and 4 are a pair and are stepped over together;
                    // the one at 6 closes the text.
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        ++j;
                        continue;
                    }
                    break;
                }
            }
            // On the closing quote; the loop's own step moves past it.
            i = j;
            continue;
        }
        if (c == u'\0')
            return u"NUL 文字は使えません。"_qs;
        if (c == u'[' || c == u']' || c == u'`')
            return u"「[」「]」「`」は使えません。"_qs;
        // A comment left open would swallow the closing parenthesis that is added after the
        // condition.
        if ((c == u'-' && next == u'-') || (c == u'/' && next == u'*'))
            return u"コメント（-- や /*）は使えません。"_qs;
        if (c == u';')
            return u"「;」は使えません。条件式は一つの文の条件だけです。"_qs;
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            // Tested at each ")", not just at the end: "1) or (1" has equal numbers of both, yet
            // its first ")" would close the added parenthesis.
            if (--depth < 0)
                return u"「)」に対応する「(」がありません。"_qs;
        }
    }
    if (depth > 0)
        return u"「(」に対応する「)」がありません。"_qs;
    return {};
}

QString ConditionWarningHead()
{
    return u"条件式が間違っています。"_qs;
}

namespace {

const QString kCheckHead = u"select count(*) from MagUser U"_qs;

// In parentheses, as the send page runs it, so a clause that only works bare (one ending
// in "order by" or "limit") fails here and not at sending.
TargetClause CheckClause(const QString& sql)
{
    TargetClause clause;
    clause.text = u"where \r\n(" + sql + u')';
    clause.freeCondition = sql;
    return clause;
}

}  // namespace

QString ConditionCheckQuery(const QString& sql)
{
    // Built from the same head and clause as the check itself, so the text shown cannot differ
    // from them.
    return kCheckHead + u'\n' + CheckClause(sql).text;
}

ConditionCheck CheckCondition(const QString& sql, const CancelFlag* cancel)
{
    // An empty condition is not run: "where ()" is no valid SQL.
    if (sql.isEmpty())
        return {};
    const QString problem = ConditionStructureProblem(sql);
    if (!problem.isEmpty())
        return {false, problem};
    try {
        // Counted, not opened: opening steps to the first row only, and a condition that
        // fails on a later member would pass here and fail at sending.
        ConditionQuery q(kCheckHead, CheckClause(sql), {}, cancel);
        q.open();
        q.close();
    } catch (const ConditionCancelled&) {
        // A cancel goes on to the caller and is not reported as a faulty condition.
        throw;
    } catch (const StoreError& e) {
        // Only store errors become a failed check; other exceptions pass through.
        return {false, e.text()};
    }
    return {};
}

QString ConditionWarning(const ConditionCheck& check, const QStringList& names)
{
    // The message may speak of columns such as U.Flg1, so it is translated to the names the user
    // knows.
    return ConditionWarningHead() + u"\r\n理由: " + ToDisplayTerms(check.message, names);
}

TranslatedCondition TranslateAndCheck(const QString& display, const QStringList& names, const CancelFlag* cancel)
{
    TranslatedCondition t;
    // The SQL is returned even when the check fails, so callers have to look at check before using
    // it.
    t.sql = ToSqlForm(display, names);
    t.check = CheckCondition(t.sql, cancel);
    return t;
}

QString DisplayFormFromEditor(const QString& editorText)
{
    QString text = editorText;
    // CR LF goes first: replacing the lone CR before it would make two line ends out of one.
    // "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc", and text already in CR LF comes out
    // unchanged.
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    text.replace(u"\n"_qs, u"\r\n"_qs);
    return text;
}

QString EditorTextFromDisplayForm(const QString& display)
{
    QString text = display;
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    return text;
}

}  // namespace yorukana
