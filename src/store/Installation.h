#pragma once
// Settings fixed for an installation, kept beside the preferences in the group
// "Installation". An installer may set them; the program only reads them.

#include <QString>

namespace yorukana {

QString NewsPageAddress();      // the newest information about the program
QString HomePageAddress();      // the vendor's home page
QString UpdateServerAddress();  // scheme and host the update check talks to

// The database password of installations that expect one. SQLite files carry no
// password, so the store does not use it; it stays a setting rather than a constant.
QString DatabasePassword();

}  // namespace yorukana
