// The splitting of one CSV line over any text.

#include "FuzzCheck.h"
#include "members/Csv.h"

#include <QStringList>

#include <cstdint>

using namespace yorukana;

namespace {

QString Trimmed(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList fields = SplitCsvLine(line);

    fuzz::Expect(fields.size() <= line.count(u',') + 1, "more fields than commas allow");
    fuzz::Expect(line.isEmpty() == fields.isEmpty(), "an empty line has fields, or a line none");
    qsizetype characters = 0;
    for (const QString& field : fields)
        characters += field.size();
    fuzz::Expect(characters <= line.size(), "fields hold more text than the line");

    // Without quotes a line is its comma-separated parts: all but the last trimmed, and a
    // comma at the end adds no empty field.
    if (!line.contains(u'"')) {
        QStringList parts = line.split(u',');
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            parts[i] = Trimmed(parts[i]);
        if (line.endsWith(u','))
            parts.removeLast();
        if (line.isEmpty())
            parts.clear();
        fuzz::Expect(fields == parts, "a line without quotes split unlike its commas");
    }
    return 0;
}
