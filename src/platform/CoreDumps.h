#pragma once
// A core file is a copy of the process's memory: the clear SMTP and POP passwords, the
// key of unsubscribe tokens and members' addresses would land in a file anyone with the
// dump's rights can read, and crash collectors keep such files. Both programs turn core
// dumps off for themselves first thing. YORUKANA_CORE_DUMPS=1 keeps them on, for a
// developer chasing a crash and for the sanitizer builds, whose leak check needs a process
// that may be traced.

namespace yorukana {

// Marks the process as one that leaves no core file (and cannot be traced by another
// process of the same user), unless YORUKANA_CORE_DUMPS=1.
void StopCoreDumpsUnlessAsked();

}  // namespace yorukana
