/*
 * Looks up an installation's addresses and its password text in the preference store, falling back
 * to a built-in value where a setting is missing or empty. The update server has two sources ahead
 * of that: an override held in this process, then the environment. ApplyInstallationOverrides
 * fills the override, so it has to run before the first UpdateServerAddress call for the command
 * line to win.
 */
#include "store/Installation.h"

#include "store/Preferences.h"

namespace yorukana {
namespace {

QString updateServerOverride;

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
    // No vendor server is built in: without a setting the update check does not run.
    if (!updateServerOverride.isEmpty())
        return updateServerOverride;
    const QString env = qEnvironmentVariable("YORUKANA_UPDATE_SERVER");
    if (!env.isEmpty())
        return env;
    return Setting(u"UpdateServerAddress"_qs, QString());
}

QString DatabasePassword()
{
    return Setting(u"DatabasePassword"_qs, u"gravoth"_qs);
}

QStringList ApplyInstallationOverrides(const QStringList& arguments)
{
    QStringList rest;
    const QString flag = QStringLiteral("--update-server");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // A flag that comes last has no value to take and stays in the returned list. When the
        // flag is repeated, the last one wins.
        if (a == flag && i + 1 < arguments.size())
            updateServerOverride = arguments[++i];
        else if (a.startsWith(flag + u'='))
            updateServerOverride = a.mid(flag.size() + 1);
        else
            rest.append(a);
    }
    return rest;
}

}  // namespace yorukana
