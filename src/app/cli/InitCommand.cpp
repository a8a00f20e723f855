// init: the installer's step. Creates DataFolder with its "sign" and "where" folders and
// the store with its empty tables. The desktop program never creates the store.

#include "cli/Command.h"
#include "platform/Folders.h"
#include "store/Store.h"

#include <QFileInfo>

namespace yorukana::cli::init_command {
namespace {

int Init(Options& options)
{
    const bool ifMissing = options.flag(u"--if-missing"_qs);
    options.expectNoMore();

    const QString folder = DataFolder();
    for (const QString& path : QStringList{folder, folder + u"sign", folder + u"where"})
        if (!EnsureFolder(path))
            throw CommandError(FolderFailureText(path));

    const QString store = StoreFilePath();
    if (QFileInfo::exists(store)) {
        if (ifMissing)
            return 0;
        throw CommandError(u"ストアはすでにあります。変更していません: " + store);
    }
    CreateStore(store);
    PrintLine(u"ストアを作成しました: " + store);
    return 0;
}

const Command command(
    u"init"_qs, u"データフォルダと空のストアを作成します (インストールの手順)。"_qs,
    {{.synopsis = u"[--if-missing]"_qs,
      .options = {{u"--if-missing"_qs, u"ストアが既にあれば、何もせずに終了します (終了コード 0)"_qs}},
      .notes = u"--if-missing なしでストアが既にあれば、何も変えずに終了コード 1 で終わります。"_qs,
      .run = Init}});

}  // namespace
}  // namespace yorukana::cli::init_command
