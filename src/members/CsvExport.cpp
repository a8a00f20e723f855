#include "members/CsvExport.h"

#include "members/CsvImport.h"
#include "platform/Cp932.h"
#include "platform/SystemText.h"
#include "store/ConsentRecord.h"
#include "store/MagazineRecord.h"
#include "store/Store.h"

#include <QDir>
#include <QFileInfo>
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

ExportFileError::ExportFileError(const QString& path, const QString& why)
    : FileError(u"ファイル " + path + u"　が開けません" + (why.isEmpty() ? QString() : QString(u'\n' + why)))
{
}

namespace {

// Thrown by the Shift_JIS attempt at the first text with a character it has no form for.
struct NeedsUtf8 {
    QString character;
};

// The first character of the text that Shift_JIS has no form for.
QString FirstWithoutCp932Form(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (!IsCp932Representable(text.sliced(i, length)))
            return text.sliced(i, length).toString();
        i += length - 1;
    }
    return {};
}

int WriteMembers(int magIdx, const QString& path, bool utf8)
{
    // A number with no magazine row exports its members under empty field names.
    const std::optional<MagazineRecord> magazine = ReadMagazine(magIdx);
    const QStringList fieldNames = magazine ? magazine->fieldNames : QStringList(7, QString());
    Query q;
    q.add(u"select UserName, UserAdrs, url, Flg1, Flg2, Flg3, Count1, Count2, UserDate1, UserDate2, AddDate"_qs);
    q.add(u"from MagUser where MagIdx = ?"_qs);
    q.bind(1, magIdx);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ExportFileError(path, FileFailureText(u"作れません"_qs, path, file));
    // Converted and written a block of lines at a time: the whole file as one text would
    // cost more in memory than in work. Values are written as stored, line breaks
    // included, so there is no line-end conversion.
    QString block = ExportHeaderLine(fieldNames) + u"\r\n";
    if (utf8)
        block.prepend(QChar(0xFEFF));
    QByteArray bytes;
    const auto flush = [&] {
        if (utf8)
            bytes = block.toUtf8();
        // Best-fit forms (〜 for ～, ¥ for the backslash's code) are what spreadsheets on
        // Japanese systems read; only a character with no form at all needs UTF-8.
        else if (!TryToCp932(block, Cp932Fit::AnyForm, bytes))
            throw NeedsUtf8{FirstWithoutCp932Form(block)};
        if (file.write(bytes) != bytes.size())
            throw ExportFileError(path, FileFailureText(u"書き込めません"_qs, path, file));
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
    // A failed last write shows at the flush; the commit alone would say yes.
    if (!file.flush() || !file.commit())
        throw ExportFileError(path, FileFailureText(u"書き込めません"_qs, path, file));
    return members;
}

}  // namespace

ExportOutcome ExportMembers(int magIdx, const QString& path)
{
    ExportOutcome outcome;
    try {
        outcome.members = WriteMembers(magIdx, path, false);
    } catch (const NeedsUtf8& needs) {
        // The Shift_JIS attempt was never committed: the file is written anew.
        outcome.members = WriteMembers(magIdx, path, true);
        outcome.utf8 = true;
        outcome.character = needs.character;
    }
    return outcome;
}

QString ExportUtf8Notice(const ExportOutcome& outcome)
{
    return u"Shift_JIS で書けない文字 (「"_qs + outcome.character
        + u"」など) があるため、UTF-8 (BOM 付き) で書き出しました。インポートはどちらの形でも読めます。";
}

QString ExportDoneLine(const ExportOutcome& outcome, const QString& path)
{
    QString line = u"エクスポート完了: "_qs + QString::number(outcome.members) + u" 人を "
                   + QDir::toNativeSeparators(path) + u" に書き出しました。";
    if (outcome.utf8)
        line += u' ' + ExportUtf8Notice(outcome);
    return line;
}

QString RemovalDoneLine(int removed, const QString& path)
{
    return u"削除完了: "_qs + QDir::toNativeSeparators(path) + u" のアドレスで " + QString::number(removed)
           + u" 人を削除しました。";
}

int DeleteMembersWithAddress(int magIdx, const QString& address, const QString& listName)
{
    Transaction transaction;
    RecordConsentEventsWhere(magIdx, ConsentEvent::RemovedByList, {.source = listName},
                             u"U.UserAdrs = :consent_address"_qs, {{u":consent_address"_qs, address}});
    Query q;
    q.setText(u"delete from MagUser where MagIdx = ? and UserAdrs = ?"_qs);
    q.bind(1, magIdx);
    q.bind(2, address);
    const int deleted = q.execute();
    transaction.commit();
    return deleted;
}

QStringView ListedAddress(QStringView line, QChar separator)
{
    if (separator == u'\t') {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab >= 0)
            return line.first(tab);
    }
    return line;
}

int RemoveMembersByList(const QString& path, int magIdx, const ListProgress& progress, TextEncoding encoding)
{
    const QStringList lines = ReadInputLines(path, encoding);
    if (progress.total)
        progress.total(int(lines.size()));
    const QChar separator = lines.isEmpty() ? QChar(u',') : SeparatorOfFirstLine(lines.first());
    const QString listName = QFileInfo(path).fileName();
    int deleted = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView address = ListedAddress(lines[i], separator);
        if (!address.isEmpty())
            deleted += DeleteMembersWithAddress(magIdx, address.toString(), listName);
        if (progress.done)
            progress.done(int(i + 1));
    }
    return deleted;
}

}  // namespace yorukana
