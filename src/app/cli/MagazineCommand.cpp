// magazine: the magazine list and the magazine dialog from the command line, with the
// dialog's checks and the delete command's question.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "compose/Signatures.h"
#include "mainwindow/Magazines.h"

namespace yorukana::cli {
namespace {

// The options of the dialog's edits, in the order of MagazineRecord::fieldNames.
const char16_t* const kFieldNameOptions[] = {u"--flag1-name",  u"--flag2-name", u"--flag3-name", u"--count1-name",
                                             u"--count2-name", u"--date1-name", u"--date2-name"};

// Takes the dialog's fields from the options; fields not given keep the record's value.
void ApplyOptions(Options& options, MagazineRecord& record)
{
    if (auto v = options.value(u"--name"_qs)) record.name = *v;
    if (auto v = options.value(u"--owner"_qs)) record.owner = *v;
    if (auto v = options.value(u"--address"_qs)) record.address = *v;
    if (auto v = options.value(u"--atena"_qs)) record.atena = *v;
    for (int i = 0; i < 7; ++i)
        if (auto v = options.value(QString::fromUtf16(kFieldNameOptions[i])))
            record.fieldNames[i] = *v;
    if (auto v = options.value(u"--individual"_qs))
        record.useUserName = ParseSwitch(u"--individual"_qs, *v);
    if (options.flag(u"--no-sign"_qs))
        record.sign.reset();
    if (auto v = options.value(u"--sign"_qs)) {
        // The dialog offers only the files of the "sign" folder.
        if (SignatureIndex(ListSignatureFiles(), *v) < 0)
            throw CommandError(u"sign フォルダに署名ファイル " + *v + u" がありません。");
        record.sign = *v;
    }
}

void RefuseIfInvalid(const MagazineRecord& record, MagazineDialogMode mode)
{
    if (std::optional<MagazineProblem> problem = ValidateMagazine(record, mode))
        throw CommandError(problem->message);
}

int List(Options& options)
{
    options.expectNoMore();
    OpenDataStore();
    PrintLine(u"MagIdx\tマガジン名\t参加人数"_qs);
    for (const MagazineListRow& row : ReadMagazineList())
        PrintLine(QString::number(row.magIdx) + u'\t' + TsvField(row.name) + u'\t' + QString::number(row.memberCount));
    return 0;
}

int Add(Options& options)
{
    MagazineRecord record;
    record.fieldNames = DefaultFieldNames();
    ApplyOptions(options, record);
    options.expectNoMore();
    OpenDataStore();
    RefuseIfInvalid(record, MagazineDialogMode::Add);
    const int magIdx = InsertMagazine(record);
    PrintLine(u"マガジン " + QString::number(magIdx) + u" を追加しました。");
    return 0;
}

int Edit(Options& options)
{
    OpenDataStore();
    StoredMagazine magazine = RequireMagazine(options);
    ApplyOptions(options, magazine.record);
    options.expectNoMore();
    RefuseIfInvalid(magazine.record, MagazineDialogMode::Edit);
    UpdateMagazine(magazine.magIdx, magazine.record);
    PrintLine(u"マガジン " + QString::number(magazine.magIdx) + u" を更新しました。");
    return 0;
}

int Delete(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    options.expectNoMore();
    RequireConfirmation(DeleteMagazineQuestion(magazine.record.name), yes);
    DeleteMagazine(magazine.magIdx);
    PrintLine(u"マガジン " + QString::number(magazine.magIdx) + u" を削除しました。");
    return 0;
}

int Run(const QStringList& arguments)
{
    Options options(arguments.mid(1));
    const QString action = arguments.value(0);
    if (action == u"list") return List(options);
    if (action == u"add") return Add(options);
    if (action == u"edit") return Edit(options);
    if (action == u"delete") return Delete(options);
    throw UsageError(u"magazine の後に list、add、edit、delete のどれかを指定してください。"_qs);
}

const Command command(
    "magazine",
    "magazine list|add|edit|delete   マガジンの一覧、追加、変更、削除\n"
    "      add    --name N --owner O --address A [--atena T] [--sign FILE.txt]\n"
    "             [--flag1-name..--flag3-name, --count1-name, --count2-name, --date1-name, --date2-name]\n"
    "             [--individual on|off]\n"
    "      edit   --magazine NAME|NUMBER [the options of add] [--no-sign]\n"
    "      delete --magazine NAME|NUMBER [--yes]",
    Run);

}  // namespace
}  // namespace yorukana::cli
