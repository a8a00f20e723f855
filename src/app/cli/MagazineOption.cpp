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

bool ParseSwitch(const QString& option, const QString& value)
{
    const QString v = value.toLower();
    if (v == u"on" || v == u"1" || v == u"yes")
        return true;
    if (v == u"off" || v == u"0" || v == u"no")
        return false;
    throw UsageError(option + u" には on か off を指定してください: " + value);
}

}  // namespace yorukana::cli
