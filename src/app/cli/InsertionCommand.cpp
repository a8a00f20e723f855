// insertion: what an entry of the mail editor's insertion list yields, so a script
// builds a body with the same dates, era years and placeholders as the window.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "compose/Insertions.h"
#include "compose/Signatures.h"

#include <QDateTime>

namespace yorukana::cli::insertion_command {
namespace {

// Tries the ISO form first, such as 2004-04-05T09:05, then the same with a space in place of the
// T. Text that fits neither is refused, so the caller gets a valid time or an exception.
QDateTime ParseNow(const QString& text)
{
    QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid())
        at = QDateTime::fromString(text, u"yyyy-MM-dd HH:mm"_qs);
    if (!at.isValid())
        throw UsageError(u"--now には「2004-04-05 09:05」の形で日時を指定してください: " + text);
    return at;
}

int List(Options& options)
{
    const TableFormat format = TakeTableFormat(options);
    options.expectNoMore();
    TableWriter table(format, {u"番号"_qs, u"定型文"_qs});
    const QStringList labels = InsertionLabels();
    // The list index starts at 0 and the numbers a user types start at 1, so the first label is
    // shown as 1, the number Run takes for it.
    for (int i = 0; i < labels.size(); ++i)
        table.row({QString::number(i + 1), labels[i]});
    table.finish();
    return 0;
}

int Run(Options& options)
{
    const std::optional<QString> now = options.value(u"--now"_qs);
    const std::optional<QString> file = options.value(u"--file"_qs);
    const std::optional<QString> magazineName = options.value(u"--magazine"_qs);
    // Read after the three options have been taken, so that what is left is the entry number
    // alone.
    const QStringList rest = options.positional();
    if (rest.size() != 1)
        throw UsageError(u"insertion には定型文の番号 (1〜" + QString::number(kInsertionEntries) + u") か list を指定してください。"_qs);

    // Both checks below are needed: toInt returns 0 for "abc" or for a number too large for an int
    // and reports that only through isNumber, while a real number may still have no entry.
    bool isNumber = false;
    const std::optional<InsertionEntry> entry = InsertionEntryAt(rest[0].toInt(&isNumber));
    if (!isNumber || !entry)
        throw UsageError(u"insertion の番号は 1〜" + QString::number(kInsertionEntries) + u" です: " + rest[0]);

    // Only the file and signature entries fill this in; for the others it stays empty. The store
    // is opened in the signature branch alone, so the other entries work before a store exists.
    QString source;
    if (*entry == InsertionEntry::FromFile) {
        if (!file)
            throw UsageError(u"insertion 1（ファイルから）には --file ファイル が必要です。"_qs);
        source = *file;
    } else if (*entry == InsertionEntry::Signature) {
        // The --magazine option was already taken from options above, so it is packed into a fresh
        // Options for RequireMagazine. If it wasn't given, the empty string makes RequireMagazine
        // refuse with its usual message about choosing a magazine.
        Options magazineOption({u"--magazine"_qs, magazineName.value_or(QString())});
        OpenDataStore();
        const StoredMagazine magazine = RequireMagazine(magazineOption);
        source = MagazineSignatureFile(magazine.record.sign.value_or(QString()));
    }

    // --now is parsed only here, so a wrong entry number or a missing --file is reported before a
    // malformed time.
    const QString text = InsertionText(*entry, now ? ParseNow(*now) : QDateTime::currentDateTime(), source);
    Print(text);
    // Ends the output with a line break for the terminal or a pipe. Text that already ends in LF,
    // CR LF included, gets no second one, and empty text prints nothing at all.
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        Print(u"\n"_qs);
    return 0;
}

const Command command(
    u"insertion"_qs, u"メールエディタの定型文挿入が入れる文字列を表示します。"_qs,
    {
        {.name = u"list"_qs,
         .summary = u"定型文を番号とともに一覧表示します。"_qs,
         .notes = u"見出しは 番号、定型文 です。"_qs,
         .run = List,
         .output = Output::Table},
        {.summary = u"その番号の定型文が入れる文字列を表示します。"_qs,
         .synopsis = u"番号 [--now \"yyyy-mm-dd hh:mm\"] [--file ファイル] [--magazine 名前|番号]"_qs,
         .options = {{u"番号"_qs, u"定型文の番号 (insertion list の番号)"_qs},
                     {u"--now 日時"_qs, u"日付と時刻をこの時点で作ります (既定は今)"_qs},
                     {u"--file ファイル"_qs, u"1 (ファイルから): そのファイルの本文。各行の行末は CR LF"_qs},
                     {u"--magazine 名前|番号"_qs, u"2 (署名): そのマガジンの署名。各行の行末は CR LF"_qs}},
         .notes = u"ファイルや署名がないか空のときは、何も表示しません。"_qs,
         .run = Run},
    });

}  // namespace
}  // namespace yorukana::cli::insertion_command
