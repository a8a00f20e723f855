#pragma once
// The free send condition: the display form the publisher types in the condition editor
// (the magazine's own field names, ON and OFF, date parts in brackets), its translation
// into a WHERE clause over MagUser U, and the check of that clause against the store.
//
// The clause is the publisher's own SQL, yet the send page puts it in parentheses before
// its own restrictions (not paused, the current magazine), so the check refuses any
// clause that could leave those parentheses or add a statement, and runs the rest
// read-only.

#include "store/StatementLimits.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace yorukana {

// FieldNames positions 1-7: flags, counters, dates.
enum class ItemKind { Flag, Counter, Date };

// The kind of the item at position 1..7 of FieldNames.
ItemKind ItemKindAt(int position);

// The operator and value lists of an item's kind, in the order the editor lists them.
QStringList ItemOperators(ItemKind kind);
QStringList ItemValues(ItemKind kind);

// The connector choices: "かつ　(AND)" and "または (OR)".
QStringList ConnectorChoices();

// What "項目挿入" inserts for the item at position (1..7) named name, with the operator
// and the value chosen (an index into ItemValues), dated today, followed by a space and
// CR LF: "フラグ１ = ON", "数字１ >= 0", "日付１(月日) >= '0405'".
QString ItemText(int position, const QString& name, const QString& op, int valueChoice, const QDate& today);

// What "結合子挿入" inserts for a connector choice (an index into ConnectorChoices, -1 for
// none): " AND " or " OR ", then a space and CR LF; only the space and CR LF for none.
QString ConnectorText(int choice);

// The display form as SQL: field names by their columns (names 1-5 first, in order, then
// the two dates with their bracketed parts), then every ON by 1 and every OFF by 0, in any
// letter case and anywhere in the text. names are the seven display names.
QString ToSqlForm(const QString& display, const QStringList& names);

// The SQL expressions of the translation back in display form, for messages: the date
// parts before the bare date columns, then the flags and counters.
QString ToDisplayTerms(const QString& text, const QStringList& names);

// Empty when the clause keeps to itself; otherwise why it could leave the parentheses
// the send page puts around it or run a further statement: a parenthesis without its
// partner, a comment, a ";", an unclosed quote, or an identifier quoted with [ ] or `
// (their quoting rules differ between the layers a statement passes through).
QString ConditionStructureProblem(const QString& sql);

struct ConditionCheck {
    bool valid = true;
    QString message;  // the reason or the store's error text when not valid
};

// The first line of the editor's warning.
QString ConditionWarningHead();

// An empty clause is valid without asking the store. Any other must pass
// ConditionStructureProblem, then the store must run it as ConditionQuery runs every
// free condition (read-only, within its budget), counting every member of every
// magazine it selects. Throws ConditionCancelled when cancel is set meanwhile.
ConditionCheck CheckCondition(const QString& sql, const CancelFlag* cancel = nullptr);

// The check query's text for a clause.
QString ConditionCheckQuery(const QString& sql);

// The warning the editor shows for a failed check: the head, then on a line of its own
// "理由: " and the message with the SQL expressions in display form. The store's message
// stays as SQLite words it (often English): it names the column or word at fault.
QString ConditionWarning(const ConditionCheck& check, const QStringList& names);

// Display form in, check done: the SQL form and the outcome.
struct TranslatedCondition {
    QString sql;
    ConditionCheck check;
};
TranslatedCondition TranslateAndCheck(const QString& display, const QStringList& names,
                                      const CancelFlag* cancel = nullptr);

// The memo's text as a display form: every line end (LF, CR or CR LF) made CR LF. Also
// what a condition file's text becomes when it is loaded.
QString DisplayFormFromEditor(const QString& editorText);
// The display form with LF line ends, as the memo holds text.
QString EditorTextFromDisplayForm(const QString& display);

}  // namespace yorukana
