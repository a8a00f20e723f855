#pragma once
// The free condition as the publisher writes it (the magazine's own field names, ON and
// OFF, date parts in brackets) and as the store runs it.

#include <QString>
#include <QStringList>

namespace yorukana {

// The display form with the seven display names, their date parts and ON/OFF replaced by
// columns and values of MagUser U. Text that matches nothing stays as typed.
QString ToSqlForm(const QString& display, const QStringList& fieldNames);

// A condition file's display form: its text with every line end made CR LF.
QString LoadConditionFile(const QString& path);

}  // namespace yorukana
