#pragma once
// What the send and targets commands share: the condition of the send page as options.

#include "cli/Command.h"
#include "mainwindow/Magazines.h"
#include "sending/Conditions.h"

namespace yorukana::cli {

// --condition 1..14 (default 1), --date yyyymmdd (default today), --month-day,
// --number N, --field (1-based within the condition's kind, or its display name),
// --where FILE.whr for condition 14.
ConditionInputs TakeConditionOptions(Options& options, const StoredMagazine& magazine);

// The usage lines of those options.
inline constexpr const char* kConditionUsage =
    "      --condition 1..14   the send page's conditions in their order (default 1, すべて)\n"
    "      --date yyyymmdd     指定日 for 2, 3, 11-13 (default today); --month-day: 月日 for 13\n"
    "      --number N          発行番号 for 6, 7; カウンタ値 for 8-10\n"
    "      --field K           the flag, counter or date for 4, 5, 8-13: 1-3 or its display name\n"
    "      --where FILE.whr    the condition file for 14 (詳細設定)\n";

// Refuses with the warning the send page would show.
void RefuseIfNotSendable(const SendCheck& check);

}  // namespace yorukana::cli
