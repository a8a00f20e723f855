// insertion: what an entry of the mail editor's insertion list yields, so a script
// builds a body with the same dates, era years and placeholders as the window.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "compose/Insertions.h"
#include "compose/Signatures.h"

#include <QDateTime>

namespace yorukana::cli {
namespace {

QDateTime ParseNow(const QString& text)
{
    QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid())
        at = QDateTime::fromString(text, u"yyyy-MM-dd HH:mm"_qs);
    if (!at.isValid())
        throw UsageError(u"--now には「2004-04-05 09:05」の形で日時を指定してください: " + text);
    return at;
}

int List()
{
    const QStringList labels = InsertionLabels();
    for (int i = 0; i < labels.size(); ++i)
        PrintLine(QString::number(i + 1) + u'\t' + labels[i]);
    return 0;
}

int Run(const QStringList& arguments)
{
    Options options(arguments);
    const std::optional<QString> now = options.value(u"--now"_qs);
    const std::optional<QString> file = options.value(u"--file"_qs);
    const std::optional<QString> magazineName = options.value(u"--magazine"_qs);
    const QStringList rest = options.positional();
    if (rest.size() == 1 && rest[0] == u"list")
        return List();
    if (rest.size() != 1)
        throw UsageError(u"使い方: insertion N（1〜14）または insertion list"_qs);

    bool isNumber = false;
    const std::optional<InsertionEntry> entry = InsertionEntryAt(rest[0].toInt(&isNumber));
    if (!isNumber || !entry)
        throw UsageError(u"insertion の番号は 1〜14 です: " + rest[0]);

    QString source;
    if (*entry == InsertionEntry::FromFile) {
        if (!file)
            throw UsageError(u"insertion 1（ファイルから）には --file FILE が必要です。"_qs);
        source = *file;
    } else if (*entry == InsertionEntry::Signature) {
        Options magazineOption({u"--magazine"_qs, magazineName.value_or(QString())});
        OpenDataStore();
        const StoredMagazine magazine = RequireMagazine(magazineOption);
        source = MagazineSignatureFile(magazine.record.sign.value_or(QString()));
    }

    const QString text = InsertionText(*entry, now ? ParseNow(*now) : QDateTime::currentDateTime(), source);
    Print(text);
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        Print(u"\n"_qs);
    return 0;
}

const Command command(
    "insertion",
    "insertion N|list                  what entry N (1-14) of the mail editor's insertion list yields\n"
    "      list                    the entries with their numbers\n"
    "      N [--now \"yyyy-mm-dd hh:mm\"]  dates and times for that moment (default: now)\n"
    "      1 --file FILE           the text of a file, each line ending in CR LF\n"
    "      2 --magazine NAME|NUMBER  the magazine's signature, each line ending in CR LF\n"
    "      Nothing is printed when the file or signature is missing or empty.",
    Run);

}  // namespace
}  // namespace yorukana::cli
