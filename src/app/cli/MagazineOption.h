#pragma once
// What the magazine and member commands share: opening the store and naming a magazine.

#include "cli/Command.h"
#include "mainwindow/Magazines.h"

namespace yorukana::cli {

// Opens the store in DataFolder (the --data-dir override is already applied); a missing
// store is refused with the way to make one.
void OpenDataStore();

// The magazine named by "--magazine NAME-or-number": a number that is some magazine's
// MagIdx wins, else the first magazine with that name. Refuses with the desktop's
// "マガジン名を選択してください。" when the option is missing.
StoredMagazine RequireMagazine(Options& options);

// The help of --magazine, the same in every command that takes it.
OptionHelp MagazineOption();

// The help of --allow-suppressed, the same for import, member add and member edit.
OptionHelp AllowSuppressedOption();

// "on"/"off" (also 1/0, yes/no) of an option; UsageError for anything else.
bool ParseSwitch(const QString& option, const QString& value);

}  // namespace yorukana::cli
