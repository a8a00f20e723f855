#pragma once

namespace yorukana {

// Keeps a spare megabyte at the top of the C library's heap for the rest of the process.
// Each batch of a send opens and closes a statement journal in SQLite, a 64 KB chunk that
// is freed again at once; with glibc's defaults every free hands the heap's top back to the
// system and the next batch faults it in again, which on a virtual machine was about a sixth
// of a fast group send. Calling it more than once costs nothing.
void KeepSpareHeapTop();

}  // namespace yorukana
