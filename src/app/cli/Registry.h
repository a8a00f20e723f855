#pragma once
#include "cli/Command.h"

#include <map>

namespace yorukana::cli {

struct Registered {
    QString usage;
    Command::Run run;
};

std::map<QString, Registered>& Registry();

}  // namespace yorukana::cli
