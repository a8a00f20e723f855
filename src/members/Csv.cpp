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

}  // namespace

QStringList SplitCsvLine(QStringView line)
{
    QStringList fields;
    QStringView rest = line;
    while (!rest.isEmpty()) {
        QString field;
        bool lineEnds = false;
        const qsizetype comma = rest.indexOf(u',');
        if (comma >= 0) {
            field = TrimSpacesAndControls(rest.first(comma)).toString();
            // A quoted field holding commas: pieces are appended untrimmed until one
            // closes the quote, or the line runs out.
            if (field.startsWith(u'"') && !field.endsWith(u'"')) {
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
            }
        } else {
            field = rest.toString();
        }

        QStringView value = field;
        if (value.startsWith(u'"'))
            value = value.sliced(1);
        if (value.endsWith(u'"'))
            value.chop(1);
        fields.append(value.toString());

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

QStringList ReadInputLines(const QString& path)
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
    return SplitLines(text);
}

}  // namespace yorukana
