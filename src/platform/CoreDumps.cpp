/*
 * Clears the process's dumpable flag unless the environment variable is exactly "1".
 */
#include "platform/CoreDumps.h"

#include <QtGlobal>

#include <sys/prctl.h>

namespace yorukana {

void StopCoreDumpsUnlessAsked()
{
    if (qgetenv("YORUKANA_CORE_DUMPS") == "1")
        return;
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace yorukana
