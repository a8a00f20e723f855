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

// True when the data folder was named (--data-dir or YORUKANA_DATA_DIR) rather than the
// default installation's.
bool DataFolderNamed();

// The user's documents folder + "/ヨルカナ", ending with "/".
QString DocumentsFolder();

// The store file inside DataFolder.
QString StoreFilePath();

// Creates the folder with its missing parents; false when it cannot.
bool EnsureFolder(const QString& path);

}  // namespace yorukana
