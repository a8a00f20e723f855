/*
 * Opens the store and turns option text into a magazine, an encoding or a switch, with the help
 * texts that go with those options. OpenDataStore has to run before RequireMagazine, which reads
 * the magazines from the store. Refusals leave as exceptions, so callers use each result without
 * testing it.
 */
#include "cli/MagazineOption.h"

#include "platform/Folders.h"
#include "store/Store.h"

#include <QFileInfo>

namespace yorukana::cli {

void OpenDataStore()
{
    const QString path = StoreFilePath();
    // Said here rather than as the store's own error, so the user learns what to run.
    if (!QFileInfo::exists(path))
        throw CommandError(u"ストアがありません。yorukana-cli init で作成してください: " + path);
    OpenStore(path);
    // The notice goes to standard error, so it does not mix with a table on standard output.
    if (const QString notice = OpeningNotice(); !notice.isEmpty())
        PrintError(notice);
}

StoredMagazine RequireMagazine(Options& options)
{
    const std::optional<QString> given = options.value(u"--magazine"_qs);
    if (!given || given->isEmpty())
        throw CommandError(NoMagazineWarning());
    bool isNumber = false;
    const int number = given->toInt(&isNumber);
    // A number that matches no MagIdx falls through to the search by name, so a magazine called
    // "2024" can still be named that way.
    if (isNumber)
        if (std::optional<MagazineRecord> record = ReadMagazine(number))
            return StoredMagazine{number, *record};
    if (std::optional<StoredMagazine> byName = ReadMagazineByName(*given))
        return *byName;
    throw CommandError(u"その名前または番号のマガジンはありません: " + *given);
}

OptionHelp MagazineOption()
{
    return {u"--magazine 名前|番号"_qs, u"マガジン: その番号 (MagIdx) のマガジン、なければその名前の最初のマガジン"_qs};
}

OptionHelp AllowSuppressedOption()
{
    return {u"--allow-suppressed"_qs,
            u"配信停止になったアドレスにもまた送ります (本人の同意を確かめたときだけ)。配信停止の一覧から外します"_qs};
}

TextEncoding EncodingOfOption(Options& options)
{
    const std::optional<QString> value = options.value(u"--encoding"_qs);
    if (!value)
        return TextEncoding::Automatic;
    // Case and surrounding blanks are ignored, but an empty value is refused and not treated as a
    // missing option.
    const QString name = value->trimmed().toLower();
    if (name == u"utf-8" || name == u"utf8")
        return TextEncoding::Utf8;
    if (name == u"cp932" || name == u"shift_jis" || name == u"sjis")
        return TextEncoding::Cp932;
    throw UsageError(u"--encoding には utf-8 か cp932 を指定してください: "_qs + *value);
}

OptionHelp EncodingOption()
{
    return {u"--encoding utf-8|cp932"_qs,
            u"BOM のないファイルの文字コード。既定では、ファイル全体が UTF-8 として正しければ UTF-8、\n"
            u"Shift_JIS として正しければ Shift_JIS で読み、どちらでもなければ、読めない行を両方の読み方で\n"
            u"示して止まります (BOM のあるファイルは BOM のとおりに読みます)"_qs};
}

QString EncodingDoubtRefusal(const InputEncodingError& e)
{
    return e.text() + u"\n正しく読めるほうを --encoding utf-8 か --encoding cp932 で指定してください。";
}

bool ParseSwitch(const QString& option, const QString& value)
{
    // Case is ignored but blanks are not trimmed: "ON" is true, " on" is refused.
    const QString v = value.toLower();
    if (v == u"on" || v == u"1" || v == u"yes")
        return true;
    if (v == u"off" || v == u"0" || v == u"no")
        return false;
    throw UsageError(option + u" には on か off を指定してください: " + value);
}

}  // namespace yorukana::cli
