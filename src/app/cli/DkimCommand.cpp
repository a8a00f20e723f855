// dkim: the DKIM keys the program signs each From domain's mail with, from making one and
// publishing its record to rotating, moving and removing it. Private keys never reach
// standard output, standard error or an argument: export writes them to a file of mode
// 0600 and import reads them from one.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "sending/DkimKeys.h"

namespace yorukana::cli::dkim_command {
namespace {

// Shared by all the forms below, so --domain is spelled and explained the same way in each.
OptionHelp DomainOption()
{
    return {u"--domain ドメイン"_qs, u"差出人アドレスのドメイン (example.jp)"_qs};
}

OptionHelp DomainOrMagazine()
{
    return {u"--magazine 名前|番号"_qs, u"--domain の代わりに、このマガジンのメールアドレスのドメイン"_qs};
}

// The domain of --domain, or of the magazine's address; nullopt when neither is given and
// the caller may go without.
std::optional<QString> TakeDomain(Options& options, bool required)
{
    // Both options are taken before either is judged, so neither stays behind to be reported as a
    // leftover by the caller's expectNoMore or oneFile.
    const std::optional<QString> domain = options.value(u"--domain"_qs);
    const std::optional<QString> magazineName = options.value(u"--magazine"_qs);
    if (domain && magazineName)
        throw UsageError(u"--domain と --magazine は同時に指定できません。"_qs);
    if (domain) {
        // A domain that does not pass the check is a mistake in the command line, so the error is
        // turned into a UsageError and the program exits with code 2.
        try {
            return CheckedDkimDomain(*domain);
        } catch (const Error& e) {
            throw UsageError(e.text());
        }
    }
    if (!magazineName) {
        if (required)
            throw UsageError(u"--domain か --magazine を指定してください。"_qs);
        return std::nullopt;
    }
    // Only the --magazine path needs the store here. The callers open it again after this returns,
    // so OpenDataStore has to bear being called twice in one run.
    OpenDataStore();
    // RequireMagazine reads its magazine from an Options, and the option was already removed from
    // the caller's. A small one holding just that pair lets it apply its usual lookup and errors.
    Options magazineOption({u"--magazine"_qs, *magazineName});
    const StoredMagazine magazine = RequireMagazine(magazineOption);
    const QString own = DkimDomainOf(magazine.record.address);
    // The command line was right and the magazine's own address is at fault, hence a CommandError
    // with exit code 1 and not a UsageError.
    if (own.isEmpty())
        throw CommandError(u"マガジン「"_qs + magazine.record.name + u"」のメールアドレスにドメインがありません。");
    return own;
}

QString RequireSelector(Options& options)
{
    return options.require(u"--selector"_qs);
}

int New(Options& options)
{
    // The dereference relies on `required` being true: TakeDomain then throws instead of returning
    // nullopt. Use, Remove, Export and Import depend on the same rule.
    const QString domain = *TakeDomain(options, true);
    // An absent selector is handed on as an empty string, and CreateDkimKeys settles the name. The
    // messages below therefore take it from set.name and not from this variable.
    const QString selector = options.value(u"--selector"_qs).value_or(QString());
    DkimAlgorithm algorithm = DkimAlgorithm::Rsa;
    // ParseDkimAlgorithm stores its result in `algorithm` and returns whether it knew the name.
    // Without the option it is not called, and RSA stands.
    if (const std::optional<QString> name = options.value(u"--algorithm"_qs); name && !ParseDkimAlgorithm(*name, algorithm))
        throw UsageError(u"--algorithm は rsa か ed25519 で指定してください: "_qs + *name);
    options.expectNoMore();
    OpenDataStore();
    // Asked before the new keys are made, so the answer describes the domain as it was. It is true
    // while no key signs for the domain, even if others already wait for their DNS records:
    // running `new` twice without `use` gives true both times.
    const bool firstOfDomain = !SigningDkimKeys(domain).has_value();
    const DkimKeySet set = CreateDkimKeys(domain, selector, algorithm);
    PrintLine(u"ドメイン "_qs + domain + u" の DKIM の鍵を作りました (セレクタ " + set.name + u"、"
              + (algorithm == DkimAlgorithm::Rsa ? u"RSA 2048 ビット"_qs : u"Ed25519 と RSA 2048 ビットの二つ"_qs)
              + u")。");
    // ed25519 makes a pair of keys, each with its own record, so the wording follows the number of
    // records in the set.
    PrintLine(set.records.size() > 1 ? u"DNS に次の二つの TXT レコードを登録してください (メールには両方の署名が付きます):"_qs
                                     : u"DNS に次の TXT レコードを登録してください:"_qs);
    for (const QString& line : DkimPublishLines(set))
        PrintLine(line);
    // The new keys do not sign yet. The ending tells the user whether `use` will start signing or
    // replace a key that goes on signing until then.
    PrintLine(u"登録が DNS に反映されたら、yorukana-cli dkim use --domain "_qs + domain + u" --selector " + set.name
              + (firstOfDomain ? u" で署名を始めます。"_qs : u" で新しい鍵に切り替えます (それまでは今の鍵で署名します)。"_qs));
    return 0;
}

// Matching by selector alone is enough because Show passes the results of one domain at a time. A
// record without a result gets an empty cell.
QString DnsColumn(const DkimKeyRecord& record, const QList<DkimDnsResult>& results)
{
    for (const DkimDnsResult& r : results)
        if (r.publication.selector == record.selector)
            return DkimDnsAnswerText(r.answer);
    return {};
}

int Show(Options& options)
{
    const TableFormat format = TakeTableFormat(options);
    const std::optional<QString> domain = TakeDomain(options, false);
    options.expectNoMore();
    OpenDataStore();
    // Without a domain an empty name is passed, and the sets that come back may belong to several
    // domains, which is why they are grouped below.
    const QList<DkimKeySet> sets = LoadDkimKeys(domain.value_or(QString()));
    TableWriter table(format, {u"ドメイン"_qs, u"セレクタ"_qs, u"方式"_qs, u"状態"_qs, u"DNS"_qs, u"作成日時"_qs,
                               u"DNS の名前"_qs, u"TXT の値"_qs});
    // One lookup per domain, all its records at once.
    QStringList domains;
    // Collects each domain once, in the order it first appears in `sets`; the table's groups
    // follow that order.
    for (const DkimKeySet& set : sets)
        if (!domains.contains(set.domain))
            domains << set.domain;
    for (const QString& d : domains) {
        QList<DkimPublication> publications;
        for (const DkimKeySet& set : sets)
            if (set.domain == d)
                publications += set.publications();
        const QList<DkimDnsResult> results = CheckDkimRecords(d, publications);
        for (const DkimKeySet& set : sets) {
            if (set.domain != d)
                continue;
            // One row per record, not per set: an Ed25519 and RSA pair fills two rows with the
            // same state and creation time but its own selector, DNS answer and TXT value in each.
            for (const DkimKeyRecord& r : set.records)
                table.row({set.domain, r.selector, DkimAlgorithmName(r.algorithm), DkimStateText(set),
                           DnsColumn(r, results), set.created.toString(u"yyyy-MM-dd HH:mm"_qs),
                           r.recordName(set.domain), QuotedDkimRecord(r.recordText())});
        }
    }
    table.finish();
    // Having no keys is not a failure: the table is finished as usual, the remark goes to standard
    // error, and the exit code stays 0.
    if (sets.isEmpty())
        PrintError(domain ? u"ドメイン "_qs + *domain + u" の DKIM の鍵はありません (dkim new で作れます)。"
                          : u"DKIM の鍵はありません (dkim new で作れます)。"_qs);
    return 0;
}

int Use(Options& options)
{
    const QString domain = *TakeDomain(options, true);
    const QString selector = RequireSelector(options);
    options.expectNoMore();
    OpenDataStore();
    DkimUseOutcome outcome;
    // A refusal, such as DNS not answering with this key, arrives as an exception. It is passed on
    // with its text as a CommandError, so the lines below are printed only after the switch was
    // made.
    try {
        outcome = UseDkimKeys(domain, selector);
    } catch (const Error& e) {
        throw CommandError(e.text());
    }
    // Repeating the command for the key that already signs succeeds with code 0, so a script may
    // run it again.
    if (outcome.alreadySigning) {
        PrintLine(u"ドメイン "_qs + domain + u" のメールは、すでにセレクタ " + selector + u" の鍵で署名しています。");
        return 0;
    }
    PrintLine(u"ドメイン "_qs + domain + u" のメールに、これからセレクタ " + selector + u" の鍵で署名します。");
    // `retired` is set only when another key was signing until now. All its records are named in
    // full, since a pair has two and both must stay in DNS for the mail already sent.
    if (outcome.retired) {
        QStringList names;
        for (const DkimKeyRecord& r : outcome.retired->records)
            names << r.recordName(domain);
        PrintLine(u"前の鍵 (セレクタ "_qs + outcome.retired->name + u") の DNS レコード " + names.join(u"、")
                  + u" は、送ったメールの確認に使われるため、あと数日 (" + QString::number(kRetiredRecordDays)
                  + u" 日ほど) は消さないでください。");
    }
    return 0;
}

int Remove(Options& options)
{
    const QString domain = *TakeDomain(options, true);
    const QString selector = RequireSelector(options);
    const bool yes = options.flag(u"--yes"_qs);
    options.expectNoMore();
    OpenDataStore();
    const QList<DkimKeySet> sets = LoadDkimKeys(domain);
    // The selector is compared with the set's name, not with the selector of each record. For a
    // pair listed by `show` as x and x-rsa, x is the one to give, and it removes both keys.
    const auto set = std::find_if(sets.begin(), sets.end(), [&](const DkimKeySet& s) { return s.name == selector; });
    if (set == sets.end())
        throw CommandError(u"ドメイン "_qs + domain + u" にセレクタ " + selector + u" の DKIM の鍵はありません。");
    // An empty question means that this key can go without asking. --yes is taken above in either
    // case, so giving it when no question comes is no error.
    if (const QString question = DkimRemovalQuestion(*set); !question.isEmpty())
        RequireConfirmation(question, yes);
    RemoveDkimKeys(domain, selector);
    PrintLine(u"ドメイン "_qs + domain + u" のセレクタ " + selector + u" の DKIM の鍵を削除しました。");
    // `set` points into the list loaded before the removal, so it can still be asked after the
    // keys are gone from the store. `sets` must stay alive and unchanged until here.
    if (set->stillNeeded())
        PrintLine(u"DNS のレコードは、送ったメールの確認に使われるため、あと数日は消さないでください。"_qs);
    return 0;
}

int Export(Options& options)
{
    const QString domain = *TakeDomain(options, true);
    // oneFile takes the place of expectNoMore: it refuses leftover options and any number of words
    // but one. It must come after TakeDomain, or --domain itself would count as a leftover.
    const QString file = options.oneFile(u"書き出すファイルを指定してください。"_qs);
    OpenDataStore();
    int count = 0;
    try {
        // The count is of key sets, so an Ed25519 key and its RSA companion count as one.
        count = ExportDkimKeys(domain, file);
    } catch (const Error& e) {
        throw CommandError(e.text());
    }
    PrintLine(u"ドメイン "_qs + domain + u" の DKIM の鍵 " + QString::number(count) + u" 組を " + file
              + u" に書き出しました。移す先で yorukana-cli dkim import --domain " + domain + u" " + file
              + u" で取り込めます。");
    // The warning about the file goes to standard error, so it is still seen when standard output
    // is sent elsewhere.
    PrintError(DkimKeyFileWarning(file));
    return 0;
}

int Import(Options& options)
{
    const QString domain = *TakeDomain(options, true);
    const QString file = options.oneFile(u"取り込むファイルを指定してください。"_qs);
    OpenDataStore();
    DkimImportOutcome outcome;
    try {
        // As in Export, a failure becomes a CommandError with the same text, and nothing below
        // reports an import that did not happen.
        outcome = ImportDkimKeys(domain, file);
    } catch (const Error& e) {
        throw CommandError(e.text());
    }
    // Keys the store already had are counted apart from those added, and the parenthesis appears
    // only when there are some. With 1 added and 2 already there, the line gives 1 and then 2 in
    // brackets.
    PrintLine(u"ドメイン "_qs + domain + u" の DKIM の鍵を " + QString::number(outcome.added) + u" 組取り込みました"
              + (outcome.alreadyThere > 0 ? u" (" + QString::number(outcome.alreadyThere) + u" 組は取り込み済み)"
                                          : QString())
              + u"。");
    // Names the key that was signing in the file but only waits here, because the domain already
    // had a signing key. The import never switches keys by itself, so the user is told that `use`
    // is still needed.
    if (!outcome.waitingInstead.isEmpty())
        PrintLine(u"セレクタ "_qs + outcome.waitingInstead
                  + u" はファイルでは署名中でしたが、このドメインにはすでに署名中の鍵があるため、dkim use で切り替えるまで"
                    u"署名しません。");
    PrintError(DkimKeyFileWarning(file));
    // Comes on top of the general warning, and only when the file's permissions let other users
    // read the private keys in it.
    if (outcome.fileOthersMayRead)
        PrintError(u"注意: "_qs + file + u" はほかの利用者も読めるようになっています。すぐに削除してください。");
    return 0;
}

// The option lists must keep pace with what the functions above take, as the dispatch refuses an
// option its form does not list. `show` gets --format from Output::Table, and of the six forms
// only `remove` asks a question and so lists --yes.
const Command command(
    u"dkim"_qs, u"差出人ドメインの DKIM の鍵を作り、DNS の登録を確かめ、署名に使い、移し、削除します。"_qs,
    {
        {.name = u"new"_qs,
         .summary = u"DKIM の鍵を作り、DNS に登録する TXT レコードを表示します。"_qs,
         .synopsis = u"--domain ドメイン | --magazine 名前|番号 [--selector セレクタ] [--algorithm rsa|ed25519]"_qs,
         .options = {DomainOption(), DomainOrMagazine(),
                     {u"--selector セレクタ"_qs, u"DNS のレコード名の先頭 (既定は yk と今日の日付)"_qs},
                     {u"--algorithm rsa|ed25519"_qs,
                      u"rsa (既定): RSA 2048 ビット。ed25519: Ed25519 の鍵と、それを知らない受信側のための RSA の鍵\n"
                      u"(セレクタ名-rsa) を作り、メールには両方の署名を付けます"_qs}},
         .notes = u"同じドメインのマガジンは同じ鍵を使います。作った鍵は、dkim use で DNS の登録を確かめるまで\n"
                  u"署名に使いません。秘密鍵はパスワードと同じく、キーリングか暗号化した形で保存します。\n"
                  u"TXT の値は 255 バイトまでの文字列に分けて \"\" で囲んであります (DNS の決まり)。"_qs,
         .run = New},
        {.name = u"show"_qs,
         .summary = u"ドメインごとの DKIM の鍵、署名に使っている鍵、DNS が同じ鍵を答えるかを表示します。"_qs,
         .synopsis = u"[--domain ドメイン | --magazine 名前|番号]"_qs,
         .options = {DomainOption(), DomainOrMagazine()},
         .notes = u"見出しは ドメイン、セレクタ、方式、状態、DNS、作成日時、DNS の名前、TXT の値 です。\n"
                  u"状態は 署名中、DNS の登録待ち (dkim use で署名を始めます)、旧鍵 (DNS のレコードはあと数日必要 /\n"
                  u"DNS から削除できます)。"_qs,
         .run = Show,
         .output = Output::Table},
        {.name = u"use"_qs,
         .summary = u"この鍵でドメインのメールに署名します (DNS がこの鍵を答えるときだけ)。"_qs,
         .synopsis = u"--domain ドメイン | --magazine 名前|番号 --selector セレクタ"_qs,
         .options = {DomainOption(), DomainOrMagazine(), {u"--selector セレクタ"_qs, u"署名に使う鍵のセレクタ"_qs}},
         .notes = u"DNS にこの鍵のレコードがないか、違う鍵があるときは断り、登録するレコードを表示します。\n"
                  u"それまで署名していた鍵は旧鍵になり、そのレコードは送ったメールの確認のため、あと数日は必要です。"_qs,
         .run = Use},
        {.name = u"remove"_qs,
         .summary = u"DKIM の鍵を削除します。"_qs,
         .synopsis = u"--domain ドメイン | --magazine 名前|番号 --selector セレクタ [--yes]"_qs,
         .options = {DomainOption(), DomainOrMagazine(), {u"--selector セレクタ"_qs, u"削除する鍵のセレクタ"_qs},
                     {u"--yes"_qs, u"署名中の鍵を削除するときの確認に「はい」と答えます"_qs}},
         .run = Remove},
        {.name = u"export"_qs,
         .summary = u"ドメインの DKIM の鍵を、別のコンピュータに移すためにファイルに書き出します。"_qs,
         .synopsis = u"--domain ドメイン | --magazine 名前|番号 ファイル"_qs,
         .options = {DomainOption(), DomainOrMagazine(), {u"ファイル"_qs, u"書き出すファイル (持ち主だけが読めます)"_qs}},
         .notes = u"ファイルには秘密鍵が暗号化されずに入ります。移し終えたら削除してください。"_qs,
         .run = Export},
        {.name = u"import"_qs,
         .summary = u"書き出した DKIM の鍵のファイル (dkim export) を取り込みます。"_qs,
         .synopsis = u"--domain ドメイン | --magazine 名前|番号 ファイル"_qs,
         .options = {DomainOption(), DomainOrMagazine(), {u"ファイル"_qs, u"書き出したファイル (dkim export)"_qs}},
         .notes = u"署名中だった鍵は、このドメインに署名中の鍵がなければ、そのまま署名に使います。"_qs,
         .run = Import},
    });

}  // namespace
}  // namespace yorukana::cli::dkim_command
