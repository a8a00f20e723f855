#pragma once
// Where the HTML manual is. Both programs find it the same way: the desktop program opens
// it from "ヘルプ" > "目次", and "yorukana-cli help manual" prints its path.

#include <QString>

namespace yorukana {

// The manual's index.html: the one installed with the running program (its data folder
// beside the program's bin folder), else, in a build that was never installed, the one in
// the sources. When neither exists, the installed path, so a message can name where the
// manual should be.
QString ManualPath();

}  // namespace yorukana
