#pragma once
// The four numbers of the running program's version, set once in the build.

#include <QString>

namespace yorukana {

struct ProgramVersion {
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
};

ProgramVersion RunningVersion();

// Major, minor and release as three two-digit pairs ("020103" for 2.1.3). Update rows
// compare versions as text, so every version must have this fixed width.
QString ProgramVersionText(const ProgramVersion& version = RunningVersion());

}  // namespace yorukana
