#pragma once
// Where the program keeps its data and the user's documents.

#include <QString>
#include <QStringList>

namespace yorukana {

// Takes "--data-dir D" and "--documents-dir D" out of the arguments (they win over the
// YORUKANA_DATA_DIR and YORUKANA_DOCUMENTS_DIR environment variables) and returns the rest.
QStringList ApplyFolderOverrides(const QStringList& arguments);

// Folder of the store and of the "sign" and "where" folders, ending with "/".
QString DataFolder();

// The folder DataFolder() gives when none is named: $XDG_DATA_HOME/quenlit/Yorukana2/.
QString DefaultDataFolder();

// True when DataFolder() is the default one, however it was reached: named with
// --data-dir or YORUKANA_DATA_DIR, through a link, or not named at all.
bool DataFolderIsDefault();

// The user's documents folder + "/ヨルカナ", ending with "/".
QString DocumentsFolder();

// The store file inside DataFolder.
QString StoreFilePath();

// Creates the folder with its missing parents; false when it cannot.
bool EnsureFolder(const QString& path);

// Why the folder could not be made, for a message: "フォルダ PATH を作れません: REASON".
QString FolderFailureText(const QString& path);

}  // namespace yorukana
