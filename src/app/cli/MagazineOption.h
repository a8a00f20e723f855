#pragma once
// What the magazine and member commands share: opening the store and naming a magazine.

#include "cli/Command.h"
#include "mainwindow/Magazines.h"
#include "members/Csv.h"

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

// The encoding "--encoding utf-8|cp932" names for a file of members or addresses;
// Automatic without the option. UsageError for another name.
TextEncoding EncodingOfOption(Options& options);

// The help of --encoding, the same for import and remove-list.
OptionHelp EncodingOption();

// The refusal of a file whose encoding must be chosen: what breaks each reading, and the option.
QString EncodingDoubtRefusal(const InputEncodingError& e);

// "on"/"off" (also 1/0, yes/no) of an option; UsageError for anything else.
bool ParseSwitch(const QString& option, const QString& value);

}  // namespace yorukana::cli
