#pragma once
// Reading header fields back as the tests of the mail encoding need them.

#include <QByteArray>
#include <QList>

namespace yorukana::test {

// The lines of a folded header field, without their CR LF.
inline QList<QByteArray> FieldLines(const QByteArray& field)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype end; (end = field.indexOf("\r\n", start)) >= 0; start = end + 2)
        lines.append(field.sliced(start, end - start));
    lines.append(field.sliced(start));
    return lines;
}

}  // namespace yorukana::test
