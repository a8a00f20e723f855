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

// The help of those options, and the send page's conditions by number.
std::vector<OptionHelp> ConditionOptions();
QString ConditionNumbers();

// The synopsis of those options.
inline constexpr char16_t kConditionSynopsis[] =
    u"[--condition 番号] [--date yyyymmdd] [--month-day] [--number 数] [--field 項目] [--where ファイル.whr]";

// Refuses with the warning the send page would show.
void RefuseIfNotSendable(const SendCheck& check);

}  // namespace yorukana::cli
