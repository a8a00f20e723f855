// init: the installer's step. Creates DataFolder with its "sign" and "where" folders and
// the store with its empty tables. The desktop program never creates the store.

#include "cli/Command.h"
#include "platform/Folders.h"
#include "store/Store.h"

#include <QFileInfo>

namespace yorukana::cli {
namespace {

int Init(const QStringList& arguments)
{
    Options options(arguments);
    const bool ifMissing = options.flag(u"--if-missing"_qs);
    options.expectNoMore();

    const QString folder = DataFolder();
    for (const QString& path : QStringList{folder, folder + u"sign", folder + u"where"})
        if (!EnsureFolder(path))
            throw CommandError(u"cannot create the folder " + path);

    const QString store = StoreFilePath();
    if (QFileInfo::exists(store)) {
        if (ifMissing)
            return 0;
        throw CommandError(u"a store already exists and was left untouched: " + store);
    }
    CreateStore(store);
    PrintLine(u"created " + store);
    return 0;
}

const Command command("init", "init [--if-missing]            create the data folder and an empty store", Init);

}  // namespace
}  // namespace yorukana::cli
