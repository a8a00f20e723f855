// magazine: the magazine list and the magazine dialog from the command line, with the
// dialog's checks and the delete command's question.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "compose/Signatures.h"
#include "mainwindow/Magazines.h"

namespace yorukana::cli::magazine_command {
namespace {

// The options of the dialog's edits, in the order of MagazineRecord::fieldNames.
const char16_t* const kFieldNameOptions[] = {u"--flag1-name",  u"--flag2-name", u"--flag3-name", u"--count1-name",
                                             u"--count2-name", u"--date1-name", u"--date2-name"};

// Takes the dialog's fields from the options; fields not given keep the record's value.
void ApplyOptions(Options& options, MagazineRecord& record)
{
    // A field changes when its option is present, even if the value is empty: --unsubscribe-url ""
    // clears the URL, while leaving the option out keeps it. Whether the resulting record is
    // acceptable is decided later, in RefuseIfInvalid.
    if (auto v = options.value(u"--name"_qs)) record.name = *v;
    if (auto v = options.value(u"--owner"_qs)) record.owner = *v;
    if (auto v = options.value(u"--address"_qs)) record.address = *v;
    if (auto v = options.value(u"--atena"_qs)) record.atena = *v;
    if (auto v = options.value(u"--unsubscribe-url"_qs)) record.unsubscribeUrl = *v;
    // The index ties the two arrays together: i = 3 reads --count1-name into fieldNames[3]. The
    // bound of 7 is the length of kFieldNameOptions and has to change with it.
    for (int i = 0; i < 7; ++i)
        if (auto v = options.value(QString::fromUtf16(kFieldNameOptions[i])))
            record.fieldNames[i] = *v;
    if (auto v = options.value(u"--individual"_qs))
        record.useUserName = ParseSwitch(u"--individual"_qs, *v);
    if (auto v = options.value(u"--utf8"_qs))
        record.utf8WhenNeeded = ParseSwitch(u"--utf8"_qs, *v);
    if (auto v = options.value(u"--html"_qs))
        record.sendHtml = ParseSwitch(u"--html"_qs, *v);
    if (auto v = options.value(u"--template"_qs))
        record.htmlTemplate = *v;
    // --no-sign is applied before --sign, so when both are given the named signature file wins.
    if (options.flag(u"--no-sign"_qs))
        record.sign.reset();
    if (auto v = options.value(u"--sign"_qs)) {
        // The dialog offers only the files of the "sign" folder.
        if (SignatureIndex(ListSignatureFiles(), *v) < 0)
            throw CommandError(u"sign フォルダに署名ファイル " + *v + u" がありません。");
        record.sign = *v;
    }
}

// ValidateMagazine returns no value for an acceptable record; otherwise its message becomes the
// refusal. Add and edit call this after the options are applied and before anything is written, so
// a refused record leaves the store unchanged. The mode tells the check which of the two is under
// way.
void RefuseIfInvalid(const MagazineRecord& record, MagazineDialogMode mode)
{
    if (std::optional<MagazineProblem> problem = ValidateMagazine(record, mode))
        throw CommandError(problem->message);
}

int List(Options& options)
{
    // The options are dealt with before the store is opened, as this command names no magazine
    // that would have to be looked up.
    const TableFormat format = TakeTableFormat(options);
    options.expectNoMore();
    OpenDataStore();
    TableWriter table(format, {u"MagIdx"_qs, u"マガジン名"_qs, u"参加人数"_qs});
    for (const MagazineListRow& row : ReadMagazineList())
        table.row({QString::number(row.magIdx), row.name, QString::number(row.memberCount)});
    table.finish();
    return 0;
}

int Add(Options& options)
{
    MagazineRecord record;
    // The default names go in before ApplyOptions, which replaces only those given: with
    // --flag1-name alone, the other six keep their defaults. In the reverse order the defaults
    // would overwrite the user's names.
    record.fieldNames = DefaultFieldNames();
    // Without --utf8 the magazine starts with the store's default, read once it is open.
    std::optional<bool> utf8;
    // Kept as an optional so that "off" differs from "not given". A bad value is refused here,
    // before the store is opened.
    if (const std::optional<QString> v = options.value(u"--utf8"_qs))
        utf8 = ParseSwitch(u"--utf8"_qs, *v);
    ApplyOptions(options, record);
    options.expectNoMore();
    OpenDataStore();
    // Sets the field in both cases, whatever ApplyOptions left in it. The test is on the optional
    // and not on the bool inside: --utf8 off holds a false value, which is used, and only a
    // missing option falls back to the store's default.
    record.utf8WhenNeeded = utf8 ? *utf8 : DefaultUtf8WhenNeeded();
    RefuseIfInvalid(record, MagazineDialogMode::Add);
    const int magIdx = InsertMagazine(record);
    PrintLine(u"マガジン " + QString::number(magIdx) + u" を追加しました。");
    return 0;
}

// The stored record is loaded, changed in place and written back whole. That is why the store is
// opened and the magazine found before ApplyOptions runs: a setting without an option, such as the
// owner when only --name is given, is saved again with its old value.
int Edit(Options& options)
{
    OpenDataStore();
    StoredMagazine magazine = RequireMagazine(options);
    ApplyOptions(options, magazine.record);
    options.expectNoMore();
    // The whole record is checked, including settings that this command did not touch, so an edit
    // can be refused over a value that was already stored.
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
    // The question shows the stored name even when --magazine gave a number, so the user can see
    // which magazine the number meant. The deletion follows only if this call returns.
    RequireConfirmation(DeleteMagazineQuestion(magazine.record.name), yes);
    DeleteMagazine(magazine.magIdx);
    PrintLine(u"マガジン " + QString::number(magazine.magIdx) + u" を削除しました。");
    return 0;
}

// The magazine dialog's fields, for add and edit.
std::vector<OptionHelp> MagazineFieldOptions()
{
    // These entries describe the options that ApplyOptions reads, so a new option belongs in both
    // places. --no-sign is absent because only the help of edit lists it, beside this shared list.
    return {
        {u"--name 名前"_qs, u"マガジン名"_qs},
        {u"--owner 名前"_qs, u"発行者名 (送るメールの差出人の表示名)"_qs},
        {u"--address アドレス"_qs, u"発行者のメールアドレス"_qs},
        {u"--atena 宛名"_qs, u"メール宛名"_qs},
        {u"--sign ファイル"_qs, u"署名: sign フォルダの署名ファイル (*.txt) の名前"_qs},
        {u"--flag1-name、--flag2-name、--flag3-name 名前"_qs, u"フラグ１〜３の項目名"_qs},
        {u"--count1-name、--count2-name 名前"_qs, u"数字１、数字２の項目名"_qs},
        {u"--date1-name、--date2-name 名前"_qs, u"日付１、日付２の項目名"_qs},
        {u"--individual on|off"_qs, u"差し込みのない本文も一人ずつ送るか (個別に送信)"_qs},
        {u"--utf8 on|off"_qs,
         u"ISO-2022-JP で読めない文字（機種依存文字など）を含むメールは UTF-8 で送るか。on (既定) では、\n"
         u"① ㈱ Ⅰ 髙 﨑 などの機種依存文字や 𠮷、絵文字を含むメールを UTF-8 で送ります。off では ISO-2022-JP で送り、\n"
         u"機種依存文字は一部のメールソフトでしか読めず、CP932 にない文字は「?」になります。\n"
         u"追加するマガジンの既定は server set --utf8 で変えられます"_qs},
        {u"--html on|off"_qs,
         u"HTML でも送る: 発行を、テキストに加えて同じ本文を Markdown として読んだ HTML でも送るか\n"
         u"(send の --html、--no-html で発行ごとに変えられます)"_qs},
        {u"--template 名前"_qs,
         u"HTML のテンプレート: 組み込みの standard、simple、letter か、ドキュメントフォルダの\n"
         u"HTMLテンプレート/名前.html (yorukana-cli template list で一覧)。既定は standard"_qs},
        {u"--unsubscribe-url URL"_qs,
         u"配信停止 URL (空の文字列で取り消し)。{token} はメンバーごとの配信停止トークンに置き換わります。\n"
         u"一人ずつ送るメールだけが、この URL とワンクリック配信停止をヘッダに持ちます\n"
         u"(グループ送信のメールは誰宛てかを示さないため、マガジンのアドレス宛ての配信停止だけです)"_qs},
    };
}

// add and edit share MagazineFieldOptions, and edit joins --magazine in front and --no-sign
// behind. list is the one form marked Output::Table, matching the one handler that calls
// TakeTableFormat.
const Command command(
    u"magazine"_qs, u"マガジンを一覧表示し、追加、変更、削除します。"_qs,
    {
        {.name = u"list"_qs,
         .summary = u"マガジンの一覧を、番号、名前、参加人数で表示します。"_qs,
         .notes = u"見出しは MagIdx、マガジン名、参加人数 です。"_qs,
         .run = List,
         .output = Output::Table},
        {.name = u"add"_qs,
         .summary = u"マガジンを追加します (マガジンダイアログと同じ検査をします)。"_qs,
         .synopsis = u"--name 名前 --owner 名前 --address アドレス [--atena 宛名] [--sign ファイル]\n"
                     u"[--flag1-name 名前 ...] [--individual on|off] [--unsubscribe-url URL] [--utf8 on|off]\n"
                     u"[--html on|off] [--template 名前]"_qs,
         .options = MagazineFieldOptions(),
         .notes = u"項目名を指定しなければ、既定の項目名になります。"_qs,
         .run = Add},
        {.name = u"edit"_qs,
         .summary = u"マガジンの設定を変更します。"_qs,
         .synopsis = u"--magazine 名前|番号 [add と同じオプション] [--no-sign]"_qs,
         .options = Joined({{MagazineOption()},
                            MagazineFieldOptions(),
                            {{u"--no-sign"_qs, u"署名を使わないようにします"_qs}}}),
         .notes = u"指定しない設定は変わりません。"_qs,
         .run = Edit},
        {.name = u"delete"_qs,
         .summary = u"マガジンを、そのメンバーと記録のすべてとともに削除します。"_qs,
         .synopsis = u"--magazine 名前|番号 [--yes]"_qs,
         .options = {MagazineOption(), {u"--yes"_qs, u"確認に「はい」と答えます"_qs}},
         .notes = u"メンバー、発行の履歴と送信先、返送の記録、配信停止のアドレス、マガジンごとの設定を\n"
                  u"ひとつのトランザクションで削除します。マガジン番号は、ほかのマガジンに二度と付けません\n"
                  u"(送ったメールの List-Id、Message-ID、配信停止のトークンが番号を含むため)。\n"
                  u"送信中は実行できません (終了コード 1)。"_qs,
         .run = Delete},
    });

}  // namespace
}  // namespace yorukana::cli::magazine_command
