#include "members/Csv.h"

#include "platform/TextFile.h"

namespace yorukana {
namespace {

bool IsTrimmed(QChar c)
{
    return c.unicode() <= 32;
}

QStringView TrimSpacesAndControls(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QStringView AfterFirstComma(QStringView text)
{
    const qsizetype comma = text.indexOf(u',');
    return comma < 0 ? QStringView() : text.sliced(comma + 1);
}

// The field without one opening and one closing double quote.
QStringView Unquoted(QStringView field)
{
    if (field.startsWith(u'"'))
        field = field.sliced(1);
    if (field.endsWith(u'"'))
        field.chop(1);
    return field;
}

}  // namespace

QStringList SplitCsvLine(QStringView line)
{
    QStringList fields;
    QStringView rest = line;
    while (!rest.isEmpty()) {
        const qsizetype comma = rest.indexOf(u',');
        if (comma < 0) {
            // The last field is taken as it stands, spaces and all.
            fields.append(Unquoted(rest).toString());
            break;
        }
        const QStringView piece = TrimSpacesAndControls(rest.first(comma));
        if (!piece.startsWith(u'"') || piece.endsWith(u'"')) {
            fields.append(Unquoted(piece).toString());
            rest = rest.sliced(comma + 1);
            continue;
        }
        // A quoted field holding commas: pieces are appended untrimmed until one closes
        // the quote, or the line runs out.
        QString field = piece.toString();
        bool lineEnds = false;
        while (!field.endsWith(u'"')) {
            rest = AfterFirstComma(rest);
            const qsizetype next = rest.indexOf(u',');
            if (next < 0) {
                field += u',' + rest.toString();
                lineEnds = true;
                break;
            }
            field += u',' + rest.first(next).toString();
        }
        fields.append(Unquoted(field).toString());
        if (lineEnds || field == rest)
            break;
        rest = AfterFirstComma(rest);
    }
    return fields;
}

QString QuotedCsvField(const QString& value)
{
    return u'"' + value + u'"';
}

QString ReadInputText(const QString& path)
{
    QString text;
    try {
        text = ReadTextFile(path);
    } catch (const FileError& e) {
        throw InputFileError(e.text());
    }
    const qsizetype end = text.indexOf(QChar(0x1A));
    if (end >= 0)
        text.truncate(end);
    return text;
}

QStringList ReadInputLines(const QString& path)
{
    return SplitLines(ReadInputText(path));
}

}  // namespace yorukana
