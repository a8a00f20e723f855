#include "store/Installation.h"

#include "store/Preferences.h"

namespace yorukana {
namespace {

QString Setting(const QString& name, const QString& fallback)
{
    const QString value = OpenPreferenceStore()->value(u"Installation/" + name).toString();
    return value.isEmpty() ? fallback : value;
}

}  // namespace

QString NewsPageAddress()
{
    return Setting(u"NewsPageAddress"_qs, u"https://www.quenlit.example/yorukana/update.php"_qs);
}

QString HomePageAddress()
{
    return Setting(u"HomePageAddress"_qs, u"https://www.quenlit.example/"_qs);
}

QString UpdateServerAddress()
{
    return Setting(u"UpdateServerAddress"_qs, u"https://www.quenlit.example"_qs);
}

QString DatabasePassword()
{
    return Setting(u"DatabasePassword"_qs, u"gravoth"_qs);
}

}  // namespace yorukana
