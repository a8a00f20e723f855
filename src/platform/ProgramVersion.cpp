/*
 * Hands out the build's version numbers and formats three of them as text, leaving the build
 * number out.
 */
#include "platform/ProgramVersion.h"

namespace yorukana {

ProgramVersion RunningVersion()
{
    return {YORUKANA_VERSION_MAJOR, YORUKANA_VERSION_MINOR, YORUKANA_VERSION_RELEASE, YORUKANA_VERSION_BUILD};
}

QString ProgramVersionText(const ProgramVersion& version)
{
    return QString::asprintf("%.2d%.2d%.2d", version.major, version.minor, version.release);
}

}  // namespace yorukana
