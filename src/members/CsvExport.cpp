#include "members/CsvExport.h"

#include "mainwindow/Magazines.h"
#include "members/CsvImport.h"
#include "platform/Cp932.h"
#include "store/Store.h"

#include <QSaveFile>

namespace yorukana {
namespace {

constexpr int kExportColumns = 11;
constexpr bool kQuoted[kExportColumns] = {true, true, true, false, false, false, false, false, true, true, true};

}  // namespace

QString ExportHeaderLine(const QStringList& fieldNames)
{
    QStringList names = ImportFieldNames(fieldNames);
    for (QString& name : names)
        name = QuotedCsvField(name);
    return names.join(u',');
}

QString ExportMemberLine(const QStringList& columns)
{
    QString line;
    for (int i = 0; i < kExportColumns; ++i) {
        if (i > 0)
            line += u',';
        const QString value = columns.value(i);
        if (kQuoted[i])
            line += QuotedCsvField(value);
        else
            line += value;
    }
    return line;
}

ExportFileError::ExportFileError(const QString& path) : FileError(u"ファイル " + path + u"　が開けません") {}

int ExportMembers(int magIdx, const QString& path)
{
    const MagazineFields fields = LoadMagazineFields(magIdx);
    Query q;
    q.add(u"select UserName, UserAdrs, url, Flg1, Flg2, Flg3, Count1, Count2, UserDate1, UserDate2, AddDate"_qs);
    q.add(u"from MagUser where MagIdx = ?"_qs);
    q.bind(1, magIdx);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ExportFileError(path);
    // Converted and written a block of lines at a time: the whole file as one text would
    // cost more in memory than in work. Values are written as stored, line breaks
    // included, so there is no line-end conversion.
    QString block = ExportHeaderLine(fields.fieldNames) + u"\r\n";
    const auto flush = [&] {
        const QByteArray bytes = ToCp932(block);
        if (file.write(bytes) != bytes.size())
            throw ExportFileError(path);
        block.clear();
    };
    // The lines ExportMemberLine would make, built in place.
    int members = 0;
    for (q.open(); !q.eof(); q.next()) {
        for (int i = 0; i < kExportColumns; ++i) {
            if (i > 0)
                block += u',';
            if (kQuoted[i])
                block += u'"';
            q.appendText(i, block);
            if (kQuoted[i])
                block += u'"';
        }
        block += u"\r\n";
        if (++members % 4096 == 0)
            flush();
    }
    q.close();
    flush();
    if (!file.commit())
        throw ExportFileError(path);
    return members;
}

int DeleteMembersWithAddress(int magIdx, const QString& address)
{
    Query q;
    q.setText(u"delete from MagUser where MagIdx = ? and UserAdrs = ?"_qs);
    q.bind(1, magIdx);
    q.bind(2, address);
    return q.execute();
}

int RemoveMembersByList(const QString& path, int magIdx, const ListProgress& progress)
{
    const QStringList lines = ReadInputLines(path);
    if (progress.total)
        progress.total(int(lines.size()));
    int deleted = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            deleted += DeleteMembersWithAddress(magIdx, lines[i]);
        if (progress.done)
            progress.done(int(i + 1));
    }
    return deleted;
}

}  // namespace yorukana
