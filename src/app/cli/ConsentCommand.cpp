// consent: the record of how each member agreed to receive a magazine and how they left
// it, exported for the law's record, and the prune of members who left long ago.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "members/Consent.h"
#include "platform/DateText.h"

namespace yorukana::cli::consent_command {
namespace {

// The magazine of --magazine, or the number of one that was deleted while its records
// stay: the law's record outlives the magazine.
int RequireRecordedMagazine(Options& options)
{
    // Taking the option also removes it from the list, so List's later expectNoMore sees only
    // words nobody asked for.
    const std::optional<QString> given = options.value(u"--magazine"_qs);
    if (!given || given->isEmpty())
        throw CommandError(NoMagazineWarning());
    bool isNumber = false;
    const int number = given->toInt(&isNumber);
    // The number is tried before the name: "12" picks magazine number 12 even if another magazine
    // is called "12". A name made of digits is reached only when no magazine has that number.
    if (isNumber && ReadMagazine(number))
        return number;
    if (const std::optional<StoredMagazine> byName = ReadMagazineByName(*given))
        return byName->magIdx;
    // A deleted magazine comes last, so an existing one that bears these digits as its name wins
    // over it. The notice goes to standard error, which keeps the table on standard output free of
    // stray lines.
    if (isNumber && HasConsentRecord(number)) {
        PrintError(u"マガジン "_qs + QString::number(number) + u" は削除されています。残っている同意の記録を表示します。");
        return number;
    }
    throw CommandError(u"その名前または番号のマガジンはありません: " + *given);
}

// nullopt means that no member was asked for, and List then exports them all. Text that is not a
// number is therefore refused instead of being treated as absent, which would export everyone's
// records.
std::optional<int> MemberOption(Options& options)
{
    const std::optional<QString> text = options.value(u"--member"_qs);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // toInt gives 0 on failure, which could pass for a member number, so `ok` decides and not the
    // value. Blanks around the number are allowed: " 7 " is read as 7.
    const int n = text->trimmed().toInt(&ok);
    if (!ok)
        throw UsageError(u"--member にはメンバー番号を指定してください: " + *text);
    return n;
}

int List(Options& options)
{
    const TableFormat format = TakeTableFormat(options);
    OpenDataStore();
    const int magIdx = RequireRecordedMagazine(options);
    const std::optional<int> member = MemberOption(options);
    // This has to follow every option taken above, because what was not yet taken would count as a
    // leftover.
    options.expectNoMore();
    // A first pass over the member's entries only finds out whether there are any. It runs before
    // the TableWriter exists, so an unknown member ends in an error with no heading row printed,
    // and a script cannot mistake it for an empty export.
    if (member) {
        bool any = false;
        ForEachConsentEntry(magIdx, member, [&](const ConsentEntry&) { any = true; });
        if (!any)
            throw CommandError(u"このマガジンにメンバー "_qs + QString::number(*member) + u" の記録はありません。");
    }
    TableWriter table(format, {u"UserIdx"_qs, u"UserName"_qs, u"UserAdrs"_qs, u"日時"_qs, u"内容"_qs,
                               u"同意の取得方法"_qs, u"メモ"_qs, u"取得元"_qs, u"確認の Message-ID"_qs,
                               u"表示した文"_qs, u"状態"_qs});
    // The eleven values stand in the order of the eleven headings above; a column added to one
    // list must be added to the other at the same place.
    ForEachConsentEntry(magIdx, member, [&](const ConsentEntry& e) {
        table.row({QString::number(e.userIdx), e.name, e.address, e.time, ConsentEventText(e.event), e.detail.method,
                   e.detail.note, e.detail.source, e.detail.confirmation, e.detail.shown,
                   e.memberExists ? u"在籍"_qs : u"削除済み"_qs});
    });
    table.finish();
    // The count covers the whole magazine, so it is left out when a single member was asked for.
    // It is written after the table and to standard error, and only when it is above zero.
    if (!member)
        if (const qint64 without = CountMembersWithoutConsent(magIdx); without > 0)
            PrintError(u"同意の記録がないメンバー: "_qs + QString::number(without) + u" 人");
    return 0;
}

QDate RequireDate(Options& options)
{
    const QString text = options.require(u"--before"_qs);
    QDate date = DateFromText(text);
    // Each form is tried only while the date is still invalid, so the first reading that succeeds
    // stands. "2027-01-04", if DateFromText does not take it, fails as yyyy/MM/dd and is then read
    // as yyyy-MM-dd.
    for (const char16_t* form : {u"yyyy/MM/dd", u"yyyy-MM-dd"})
        if (!date.isValid())
            date = QDate::fromString(text, QString::fromUtf16(form));
    if (!date.isValid())
        throw UsageError(u"--before には日付を yyyymmdd、yyyy/mm/dd か yyyy-mm-dd の形で指定してください: " + text);
    return date;
}

int Prune(Options& options)
{
    // --yes is taken first although it is used last: left in the list, it would make expectNoMore
    // refuse the command. The whole command line is checked before the store is opened.
    const bool yes = options.flag(u"--yes"_qs);
    const QDate before = RequireDate(options);
    options.expectNoMore();
    OpenDataStore();
    // Any answer but Yes throws here, so the prune below is never reached without consent. The
    // question is built from the parsed date, which shows the user how --before was understood.
    RequireConfirmation(PruneConsentQuestion(before), yes);
    PrintLine(PruneConsentDoneLine(PruneConsentRecords(before)));
    return 0;
}

// List's --format has no entry among its options, since Output::Table declares it. Any other
// option a function reads must be listed with its form, or the dispatch refuses it before the
// function runs.
const Command command(
    u"consent"_qs, u"メンバーの同意の記録 (どう同意して登録され、どう配信停止・削除されたか) を扱います。"_qs,
    {
        {.name = u"list"_qs,
         .summary = u"マガジンの同意の記録を、特定電子メール法の記録として書き出します。"_qs,
         .synopsis = u"--magazine 名前|番号 [--member 番号]"_qs,
         .options = {MagazineOption(), {u"--member 番号"_qs, u"そのメンバー (UserIdx) の記録だけ"_qs}},
         .notes = u"1 行が 1 つの出来事で、メンバー番号、日時の順です。見出しは UserIdx、UserName (今の名前)、UserAdrs\n"
                  u"(その時のアドレス)、日時、内容、同意の取得方法、メモ、取得元 (インポートのファイル名、申し込みの\n"
                  u"Message-ID など)、確認の Message-ID、表示した文、状態 (在籍か削除済み) です。削除したメンバーの記録も、\n"
                  u"消えるまで載ります。削除したマガジンも、その番号で記録を書き出せます。「不明」のほかに同意の取得方法の\n"
                  u"記録がないメンバーの数を標準エラーに書きます。"_qs,
         .run = List,
         .output = Output::Table},
        {.name = u"prune"_qs,
         .summary = u"いなくなったメンバーの古い同意の記録を削除します。"_qs,
         .synopsis = u"--before 日付 [--yes]"_qs,
         .options = {{u"--before 日付"_qs, u"この日より前に削除されたメンバーの記録を削除します (yyyymmdd、yyyy/mm/dd)"_qs},
                     {u"--yes"_qs, u"確認に「はい」と答えます"_qs}},
         .notes = u"すべてのマガジン (削除したマガジンも) が対象です。今いるメンバーの記録と、いなくなってから\n"
                  u"1 か月たっていない記録は、日付にかかわらず残します (特定電子メール法は、最後の送信から 1 か月は\n"
                  u"記録を残すよう求めています)。削除した人数と件数を表示します。"_qs,
         .run = Prune},
    });

}  // namespace
}  // namespace yorukana::cli::consent_command
