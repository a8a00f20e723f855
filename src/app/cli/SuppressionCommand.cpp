// suppression: the addresses a magazine never mails again without the publisher's word.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "members/MemberStore.h"
#include "members/Suppression.h"

namespace yorukana::cli {
namespace {

// Prints the suppressed addresses of one magazine as a table, one row per entry in the order
// SuppressedAddresses returns them. A magazine without any still gets the heading line, because
// the TableWriter constructor writes it before the loop.
int List(Options& options)
{
    // Read before the store is opened, so a wrong --format ends as a usage error without touching
    // the data.
    const TableFormat format = TakeTableFormat(options);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    options.expectNoMore();
    TableWriter table(format, {u"メールアドレス"_qs, u"登録日"_qs, u"理由"_qs});
    for (const SuppressedAddress& a : SuppressedAddresses(magazine.magIdx))
        table.row({a.address, a.addDate, a.reason});
    table.finish();
    return 0;
}

// Shared by Add and Remove, so both accept the same addresses. A missing option is left to
// options.require; a malformed address ends the command here, before either one changes the list.
QString RequireAddress(Options& options)
{
    const QString address = options.require(u"--address"_qs);
    // The validator answers with the problem's text, and an empty answer means the address is
    // acceptable.
    if (const QString problem = ValidateMemberAddress(address); !problem.isEmpty())
        throw CommandError(problem);
    return address;
}

int Add(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QString address = RequireAddress(options);
    // Without --reason, the standard reason for an entry made by hand is stored.
    const QString reason = options.value(u"--reason"_qs).value_or(ByHandReason());
    // Stands after the last option is taken and before the list changes, so a mistyped argument
    // stops the command with nothing written.
    options.expectNoMore();
    // False means the address was already listed. That counts as success with exit code 0, so a
    // script can repeat the same add.
    if (!AddSuppressed(magazine.magIdx, address, reason)) {
        PrintLine(u"「"_qs + address + u"」はすでに配信停止の一覧にあります。");
        return 0;
    }
    PrintLine(u"「"_qs + address + u"」を配信停止の一覧に加えました。このアドレスのメンバーは配信停止になりました。");
    return 0;
}

// Takes an address off the list and reports one of three outcomes: removed, not listed but held
// back by a paused member, or not suppressed at all. The last two are thrown as errors.
int Remove(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QString address = RequireAddress(options);
    options.expectNoMore();
    if (RemoveSuppressed(magazine.magIdx, address)) {
        PrintLine(u"「"_qs + address + u"」を配信停止の一覧から外しました。配信停止中のメンバーはそのままです。");
        return 0;
    }
    // Reached only when the list had no such entry. IsSuppressed also answers for addresses of
    // paused members, so a hit here means a member has to be resumed instead, and the message
    // names the commands for it.
    if (IsSuppressed(magazine.magIdx, address))
        throw CommandError(u"「"_qs + address
                           + u"」は一覧にはなく、配信停止中のメンバーのアドレスです。"
                             u"送るには member resume か member edit --paused off でそのメンバーを再開してください。");
    throw CommandError(u"「"_qs + address + u"」は配信停止の一覧にありません。");
}

OptionHelp AddressOption()
{
    return {u"--address アドレス"_qs, u"メールアドレス (大文字と小文字は区別しません)"_qs};
}

const Command command(
    u"suppression"_qs, u"配信停止になったアドレスを一覧表示し、加え、外します。"_qs,
    {
        {.name = u"list"_qs,
         .summary = u"マガジンの配信停止のアドレスを一覧表示します。"_qs,
         .synopsis = u"--magazine 名前|番号"_qs,
         .options = {MagazineOption()},
         .notes = u"見出しは メールアドレス、登録日、理由 です。一覧のアドレスのあとに、配信停止中のメンバーの\n"
                  u"アドレス (理由「配信停止中のメンバー」、登録日は空) が続きます。どちらのアドレスも、import、\n"
                  u"member add、member edit は --allow-suppressed なしでは受信するメンバーにしません。"_qs,
         .run = List,
         .output = Output::Table},
        {.name = u"add"_qs,
         .summary = u"アドレスを配信停止の一覧に加え、そのアドレスのメンバーを配信停止にします。"_qs,
         .synopsis = u"--magazine 名前|番号 --address アドレス [--reason 理由]"_qs,
         .options = {MagazineOption(), AddressOption(), {u"--reason 理由"_qs, u"一覧に残す理由 (既定は「発行者が追加」)"_qs}},
         .notes = u"すでに一覧にあるアドレスは、そのままです (終了コード 0)。"_qs,
         .run = Add},
        {.name = u"remove"_qs,
         .summary = u"アドレスを配信停止の一覧から外します。"_qs,
         .synopsis = u"--magazine 名前|番号 --address アドレス"_qs,
         .options = {MagazineOption(), AddressOption()},
         .notes = u"本人の同意を確かめたときだけ外してください。配信停止中のメンバーは再開しません。\n"
                  u"一覧にないアドレスは終了コード 1 です。"_qs,
         .run = Remove},
    });

}  // namespace
}  // namespace yorukana::cli
