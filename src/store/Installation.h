#pragma once
// Settings fixed for an installation, kept beside the preferences in the group
// "Installation". An installer may set them; the program only reads them.

#include <QString>
#include <QStringList>

namespace yorukana {

QString NewsPageAddress();      // the newest information about the program
QString HomePageAddress();      // the vendor's home page
// Scheme and host the update check talks to: "--update-server URL", else the environment
// variable YORUKANA_UPDATE_SERVER, else the installation setting; empty (no check) when
// none is given.
QString UpdateServerAddress();

// Takes "--update-server URL" out of the arguments and returns the rest.
QStringList ApplyInstallationOverrides(const QStringList& arguments);

// The database password of installations that expect one. SQLite files carry no
// password, so the store does not use it; it stays a setting rather than a constant.
QString DatabasePassword();

}  // namespace yorukana
