#pragma once
// Settings fixed for an installation, kept beside the preferences in the group
// "Installation". An installer may set them; the program only reads them.

#include <QString>

namespace yorukana {

QString NewsPageAddress();      // the newest information about the program
QString HomePageAddress();      // the vendor's home page
QString UpdateServerAddress();  // scheme and host the update check talks to

}  // namespace yorukana
