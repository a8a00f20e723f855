#pragma once
// The update rows of CommonTBL (key1 = 1000): one per update file the update check has
// heard of. int1 turns 1 once a program at least as new as the row's version (str1) runs.

#include <QString>

namespace yorukana {

inline constexpr int kUpdateRowKey = 1000;

// Marks every update row whose version is not greater than versionText (compared byte
// by byte) as applied, in one transaction. A failure rolls back and returns false; the
// caller carries on, since a missed marking only repeats a notice.
bool MarkAppliedUpdates(const QString& versionText);

// The update rows not yet applied.
int PendingUpdateCount();

}  // namespace yorukana
