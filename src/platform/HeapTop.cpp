/*
 * Sets glibc's M_TOP_PAD once, through a function-local static's initialiser.
 */
#include "platform/HeapTop.h"

#include <malloc.h>

namespace yorukana {

void KeepSpareHeapTop()
{
    static const bool kept = mallopt(M_TOP_PAD, 1 << 20) == 1;
    (void)kept;
}

}  // namespace yorukana
