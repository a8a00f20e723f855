#include "cli/MagazineOption.h"

#include "platform/Folders.h"
#include "store/Store.h"

namespace yorukana::cli {

void OpenDataStore()
{
    OpenStore(StoreFilePath());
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
    throw CommandError(u"no magazine named or numbered " + *given);
}

QString TsvField(QString text)
{
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return text;
}

bool ParseSwitch(const QString& option, const QString& value)
{
    const QString v = value.toLower();
    if (v == u"on" || v == u"1" || v == u"yes")
        return true;
    if (v == u"off" || v == u"0" || v == u"no")
        return false;
    throw CommandError(option + u" takes on or off, not " + value, 2);
}

}  // namespace yorukana::cli
