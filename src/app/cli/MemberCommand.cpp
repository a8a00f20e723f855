// member: the member list and the member commands of the desktop program from the command
// line, with the member dialog's checks, the same questions and the same store operations.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "cli/TableOutput.h"
#include "mainwindow/MemberList.h"
#include "members/Consent.h"
#include "members/MemberStore.h"
#include "members/Suppression.h"
#include "platform/DateText.h"

#include <QRegularExpression>

#include <limits>

namespace yorukana::cli::member_command {
namespace {

// The numbers of --member, each once, in the order given.
QList<int> ParseMemberList(const QString& text)
{
    // Order is kept because the callers and their messages work from the first number:
    // RequireMembers names the first missing one.
    QList<int> numbers;
    // Doubled or trailing commas are skipped, so "3,,5," gives 3 and 5. A part holding just a
    // space is not empty to split; it is trimmed to nothing below and refused.
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        // Zero and negative numbers pass as integers here. Whether such a member exists is asked
        // later, in RequireMembers.
        const int n = part.trimmed().toInt(&ok);
        if (!ok)
            throw UsageError(u"--member にはメンバー番号をカンマで区切って指定してください: " + text);
        // The size of this list is used as a count of members, in the delete question and in the
        // test for a single member in Edit, so a repeated number must not count twice.
        if (!numbers.contains(n))
            numbers << n;
    }
    // "--member ," has no parts at all, so the loop ends without an error. This test keeps an
    // empty list from reaching the store operations.
    if (numbers.isEmpty())
        throw UsageError(u"--member にメンバー番号を指定してください。"_qs);
    return numbers;
}

// The members named by --member, all of them present in the magazine.
QList<int> RequireMembers(Options& options, int magIdx)
{
    // The text is parsed before the store is asked about the numbers, so a typing error is
    // reported as wrong usage rather than as a missing member.
    const QList<int> numbers = ParseMemberList(options.require(u"--member"_qs));
    // All or nothing: with "3,99" and no member 99, the command ends here and member 3 stays as it
    // was. Callers therefore have to call this before their first write.
    const QList<int> missing = MissingMembers(magIdx, numbers);
    if (!missing.isEmpty())
        throw CommandError(u"このマガジンにメンバー " + QString::number(missing.first()) + u" はありません。何も変更していません。");
    return numbers;
}

// A one-based choice from 1 to `last`, both ends included. It is handed on unchanged: the store
// operations for flags, counters and dates take the number as the user typed it, not an array
// index.
int RequireChoice(Options& options, const QString& name, int last)
{
    const QString text = options.require(name);
    bool ok = false;
    const int n = text.toInt(&ok);
    // toInt also clears `ok` for a number too large for an int, so such input gets the same
    // message as a word.
    if (!ok || n < 1 || n > last)
        throw UsageError(name + u" には 1 から " + QString::number(last) + u" を指定してください: " + text);
    return n;
}

// A whole number as an option's value. Text that is no whole number is wrong usage; a
// whole number too large for any counter is kept at the largest one, so the range check
// of the change refuses it like any other number out of range.
qint64 ParseWholeNumber(const QString& option, const QString& text)
{
    // Spaces around the number are accepted, while the error message below shows the text as it
    // was given.
    const QString t = text.trimmed();
    bool ok = false;
    const qint64 value = t.toLongLong(&ok);
    if (ok)
        return value;
    // toLongLong fails alike for text and for a number too large, and this pattern tells them
    // apart: "99999999999999999999" is all digits and becomes the largest qint64, "12x" does not
    // match and is wrong usage.
    static const QRegularExpression digits(u"^[+-]?[0-9]+$"_qs);
    // The sign picks the end of the range, so a huge negative number stays negative and is not
    // turned into a huge positive one.
    if (digits.match(t).hasMatch())
        return t.startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    throw UsageError(option + u" には整数を指定してください: " + text);
}

// Checks the text and returns it unchanged; the parsed date is thrown away. What the store
// receives is exactly what was typed.
QString ParseDate(const QString& option, const QString& text)
{
    if (!DateFromText(text).isValid())
        throw UsageError(option + u" には日付を yyyymmdd の形で指定してください: " + text);
    return text;
}

// The member dialog's fields from the options; fields not given keep their value.
void ApplyValueOptions(Options& options, MemberValues& v)
{
    // `v` arrives filled and is overwritten just where an option was given. That lets one function
    // serve both callers: Add passes the defaults of a new member, Edit the values read from the
    // store.
    if (auto o = options.value(u"--name"_qs)) v.name = *o;
    if (auto o = options.value(u"--address"_qs)) v.address = *o;
    if (auto o = options.value(u"--url"_qs)) v.url = *o;
    if (auto o = options.value(u"--paused"_qs)) v.paused = ParseSwitch(u"--paused"_qs, *o);
    // Option names count from 1 and the arrays from 0: i = 0 reads --flag1 into flags[0], i = 2
    // reads --flag3 into flags[2].
    for (int i = 0; i < 3; ++i) {
        const QString name = u"--flag" + QString::number(i + 1);
        if (auto o = options.value(name)) v.flags[size_t(i)] = ParseSwitch(name, *o);
    }
    for (int i = 0; i < 2; ++i) {
        // The range is the dialog's check, in ValidateMemberValues.
        const QString counter = u"--count" + QString::number(i + 1);
        // A counter may hold the largest or smallest qint64 after this, so the values must go
        // through RefuseIfInvalid before they are written.
        if (auto o = options.value(counter)) v.counters[size_t(i)] = ParseWholeNumber(counter, *o);
        const QString date = u"--date" + QString::number(i + 1);
        if (auto o = options.value(date)) v.dates[size_t(i)] = ParseDate(date, *o);
    }
}

// Turns the text of ValidateMemberValues into a refusal; an empty text means there is no problem.
// `stored` is what the member held before the change, and stays null for a new member, who has no
// earlier values.
void RefuseIfInvalid(const MemberValues& values, const MemberValues* stored = nullptr)
{
    const QString problem = ValidateMemberValues(values, stored);
    if (!problem.isEmpty())
        throw CommandError(problem);
}

// `count` is the number the store operation returned, not how many numbers --member held. `what`
// continues the sentence, particle included: 3 with "を削除しました。" gives "3 人のメンバーを削除しました。".
QString MembersDone(int count, const QString& what)
{
    return QString::number(count) + u" 人のメンバー" + what;
}

// ---- The actions ----

int List(Options& options)
{
    // The store has to be open before RequireMagazine, which looks the magazine up in it. The
    // other actions here keep the same order.
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    // Every column in a fixed order unless chosen: the output of a script must not change
    // with what the window shows.
    QList<MemberColumn> columns = AllMemberColumns();
    // The keys replace the default list instead of adding to it, and order and repeats are kept:
    // "A,M,A" gives three columns. A list of commas alone leaves none, and the table then has just
    // its two fixed columns.
    if (auto keys = options.value(u"--columns"_qs)) {
        columns.clear();
        for (const QString& key : keys->split(u',', Qt::SkipEmptyParts)) {
            const std::optional<MemberColumn> kind = MemberColumnFromKey(key.trimmed());
            if (!kind)
                throw UsageError(u"不明な列のキーです: " + key + u" (M, A, U, F1, F2, F3, C1, C2, D1, D2, S)");
            columns << *kind;
        }
    }
    // Has to come before expectNoMore, which refuses the options nobody has taken. The same holds
    // for every option an action reads.
    const TableFormat format = TakeTableFormat(options);
    options.expectNoMore();

    const std::vector<MemberRow> rows = ReadMembers(magazine.magIdx);
    // Two fixed headings come first, then the chosen columns under the magazine's own field names.
    // The row loop below must fill its cells in this same order, or values land under the wrong
    // heading.
    TableWriter table(format,
                      QStringList{u"UserIdx"_qs, u"配信停止"_qs} + MemberColumnCaptions(columns, magazine.record.fieldNames));
    ProgressBar progress(u"メンバー"_qs, qint64(rows.size()));
    // One list is reused for all rows and cleared at the top of each turn.
    QStringList fields;
    for (size_t i = 0; i < rows.size(); ++i) {
        const MemberRow& row = rows[i];
        fields.clear();
        fields << QString::number(row.userIdx) << (row.values.paused ? u"1"_qs : u"0"_qs);
        for (MemberColumn kind : columns)
            fields << MemberCellText(kind, row);
        table.row(fields);
        // With 10,000 members the bar moves at i = 0, 4096 and 8192, showing 1, 4097 and 8193. The
        // rows after the last step are covered by finish().
        if (i % 4096 == 0)
            progress.update(qint64(i + 1));
    }
    progress.finish();
    table.finish();
    return 0;
}

// Every check and the question come before InsertMember, so a refused command writes nothing. The
// code goes straight on after RequireConfirmation, which means that a "no" has to leave this
// function as an exception.
int Add(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    const bool allow = options.flag(u"--allow-suppressed"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    // As the dialog opens: nothing checked, counters 0, both dates today.
    MemberValues values;
    // Set before ApplyValueOptions, so that --date1 or --date2 replaces today's date and not the
    // other way round.
    values.dates = {TodayText(), TodayText()};
    ApplyValueOptions(options, values);
    // Without --consent and --note this stays as constructed and is still handed to InsertMember.
    ConsentDetail consent;
    if (const std::optional<QString> method = options.value(u"--consent"_qs)) {
        if (const QString problem = ConsentMethodProblem(*method); !problem.isEmpty())
            throw UsageError(u"--consent: "_qs + problem);
        // The method is kept without surrounding spaces; the note below is kept exactly as given.
        consent.method = method->trimmed();
    }
    if (const std::optional<QString> note = options.value(u"--note"_qs)) {
        if (const QString problem = ConsentNoteProblem(*note); !problem.isEmpty())
            throw UsageError(u"--note: "_qs + problem);
        consent.note = *note;
    }
    options.expectNoMore();
    // No stored values are passed, since the member does not exist yet.
    RefuseIfInvalid(values);
    // --yes has no effect on this refusal; only --allow-suppressed gets past it. A script that
    // answers every question with yes still cannot add an address that has been suppressed.
    if (const std::optional<QString> suppressed = SuppressedAddressOf(magazine.magIdx, values); suppressed && !allow)
        throw CommandError(SuppressedRefusal(*suppressed));
    // An address already in the magazine is allowed, but has to be confirmed. This comes after the
    // refusals, so the user is not asked about an addition that would be turned down anyway.
    if (CountMembersWithAddress(magazine.magIdx, values.address) > 0)
        RequireConfirmation(DuplicateAddressQuestion(), yes);
    const int userIdx = InsertMember(magazine.magIdx, values, consent);
    // Follows the insert, so an InsertMember that throws leaves the suppression in place. The call
    // is unconditional: without --allow-suppressed, a suppressed address has already ended the
    // command above.
    LiftSuppressionFor(magazine.magIdx, values);
    PrintLine(u"メンバー " + QString::number(userIdx) + u" を追加しました。");
    return 0;
}

// Reads the member's row, lays the given options over it and writes the whole set of values back,
// so fields not named in the options are written with the values just read.
int Edit(Options& options)
{
    const bool allow = options.flag(u"--allow-suppressed"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    // RequireMembers has already dropped repeats, so "--member 7,7" passes as one member. It also
    // runs first, so an unknown number is reported before a surplus one.
    if (numbers.size() != 1)
        throw UsageError(u"edit の --member にはメンバー番号を1つだけ指定してください。"_qs);
    // RequireMembers found this member a moment ago, but this is a second read of the store, and
    // the row may be gone by now.
    std::optional<MemberRow> row = ReadMember(magazine.magIdx, numbers.first());
    if (!row)
        throw CommandError(u"このマガジンにメンバー " + QString::number(numbers.first()) + u" はありません。");
    // The copy must be made before the next line, which changes row->values in place. Taken later,
    // it would equal the new values, and both checks below would compare the change with itself.
    const MemberValues stored = row->values;
    ApplyValueOptions(options, row->values);
    options.expectNoMore();
    RefuseIfInvalid(row->values, &stored);
    // The member's own number and former address go along, which Add has no need for. The help
    // promises a refusal for a change to a suppressed address, and that cannot be judged from the
    // new values alone.
    if (const std::optional<QString> suppressed =
            SuppressedAddressOf(magazine.magIdx, row->values, row->userIdx, stored.address);
        suppressed && !allow)
        throw CommandError(SuppressedRefusal(*suppressed));
    // The same order as in Add: write first, lift the suppression afterwards.
    UpdateMember(magazine.magIdx, row->userIdx, row->values);
    LiftSuppressionFor(magazine.magIdx, row->values);
    PrintLine(u"メンバー " + QString::number(row->userIdx) + u" を変更しました。");
    return 0;
}

// The one-member question names the member by name, or by address when the name is
// empty, as the list's delete command does with its first two columns; which columns the
// window shows plays no part here.
QString DeleteCaption(const StoredMagazine& magazine, int userIdx)
{
    // An empty result means the member could not be read. The question then gets an empty caption,
    // as it does for several members.
    const std::optional<MemberRow> row = ReadMember(magazine.magIdx, userIdx);
    if (!row)
        return {};
    return row->values.name.isEmpty() ? row->values.address : row->values.name;
}

int Delete(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    options.expectNoMore();
    // A caption is looked up for a single member only. For several, the question has just their
    // number to go by.
    const QString caption = numbers.size() == 1 ? DeleteCaption(magazine, numbers.first()) : QString();
    RequireConfirmation(DeleteMembersQuestion(int(numbers.size()), caption), yes);
    // The message uses the count returned here, which can be lower than the number confirmed if a
    // member disappeared while the question stood open.
    const int deleted = DeleteMembers(magazine.magIdx, numbers);
    PrintLine(MembersDone(deleted, u"を削除しました。"_qs));
    return 0;
}

// Serves both pause and resume; the lambdas in the command table fix `paused`. Neither asks for
// confirmation, so neither form offers --yes.
int Pause(Options& options, bool paused)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    options.expectNoMore();
    const int changed = SetPausedForMembers(magazine.magIdx, paused, numbers);
    PrintLine(MembersDone(changed, paused ? u"を配信停止にしました。"_qs : u"の配信停止を解除しました。"_qs));
    return 0;
}

int Flag(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    // Taken before --value, so when both options are missing the message is about --flag.
    const int flag = RequireChoice(options, u"--flag"_qs, 3);
    const bool on = ParseSwitch(u"--value"_qs, options.require(u"--value"_qs));
    options.expectNoMore();
    const int changed = SetFlagForMembers(magazine.magIdx, flag, on, numbers);
    PrintLine(MembersDone(changed, u"を変更しました。"_qs));
    return 0;
}

// Exactly one of --set, --add and --subtract must be given, and it decides both the mode and the
// amount.
int Counter(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    const int counter = RequireChoice(options, u"--counter"_qs, 2);
    // Empty means that no mode was seen yet. A plain number could not say this, since "--set 0" is
    // a valid change.
    std::optional<std::pair<CounterMode, qint64>> change;
    const std::pair<const char16_t*, CounterMode> modes[] = {
        {u"--set", CounterMode::Set}, {u"--add", CounterMode::Add}, {u"--subtract", CounterMode::Subtract}};
    for (const auto& [name, mode] : modes)
        if (auto v = options.value(QString::fromUtf16(name))) {
            // With "--set 5 --add 1" the first turn of the loop fills `change` and the second ends
            // here, whatever order the options were typed in.
            if (change)
                throw UsageError(u"--set, --add, --subtract のどれか1つを指定してください。"_qs);
            change = std::pair{mode, ParseWholeNumber(QString::fromUtf16(name), *v)};
        }
    if (!change)
        throw UsageError(u"--set, --add, --subtract のどれか1つを指定してください。"_qs);
    options.expectNoMore();
    // The amount may be the largest or smallest qint64 from ParseWholeNumber; its range is judged
    // here, not in this command.
    const int changed = ChangeCounterForMembers(magazine.magIdx, counter, change->first, change->second, numbers);
    PrintLine(MembersDone(changed, u"を変更しました。"_qs));
    return 0;
}

int Date(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    const int date = RequireChoice(options, u"--date"_qs, 2);
    const std::optional<QString> given = options.value(u"--value"_qs);
    // Without --value the date is today's. ParseDate is needed just for typed text.
    const QString value = given ? ParseDate(u"--value"_qs, *given) : TodayText();
    options.expectNoMore();
    const int changed = SetDateForMembers(magazine.magIdx, date, value, numbers);
    PrintLine(MembersDone(changed, u"を変更しました。"_qs));
    return 0;
}

// Sets one field back for the whole magazine, so there is no --member here. It takes --all as a
// deliberate statement and still asks, unless --yes is given.
int Reset(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    if (!options.flag(u"--all"_qs))
        throw UsageError(u"reset はマガジンのメンバー全員を変更します。--all を指定してください。"_qs);
    // The position is the meaning: index + 1 is the tag given to ResetFieldForTag, and the same
    // position picks the name from fieldNames for the question. "date1" is index 5, tag 6, and
    // fieldNames entry 5. Reordering this list would reset a different field from the one typed.
    static const char16_t* const fields[] = {u"flag1", u"flag2", u"flag3", u"count1", u"count2", u"date1", u"date2"};
    const QString fieldName = options.require(u"--field"_qs);
    // Stays 0 when no name matches, and ResetFieldForTag must answer that with nothing for the
    // usage error to appear. Names are compared exactly, so "Flag1" is refused.
    int tag = 0;
    for (int i = 0; i < 7; ++i)
        if (fieldName == QString::fromUtf16(fields[i]))
            tag = i + 1;
    const std::optional<MemberField> field = ResetFieldForTag(tag);
    if (!field)
        throw UsageError(u"--field には flag1, flag2, flag3, count1, count2, date1, date2 のどれかを指定してください: " + fieldName);
    const bool isDate = *field == MemberField::UserDate1 || *field == MemberField::UserDate2;
    // Stays empty for flags and counters, whose reset value is not the user's to choose.
    QString value;
    if (auto given = options.value(u"--value"_qs)) {
        // Refused instead of ignored: someone typing "--field count1 --value 5" would otherwise
        // believe that the counters became 5.
        if (!isDate)
            throw UsageError(u"--value は日付のフィールドにだけ指定できます (フラグとカウンタは 0 に戻ります)。"_qs);
        value = ParseDate(u"--value"_qs, *given);
    } else if (isDate) {
        value = TodayText();  // the date dialog opens on today
    }
    options.expectNoMore();
    // `field` is set, so the tag came from the list above and tag - 1 lies between 0 and 6.
    RequireConfirmation(ResetFieldQuestion(magazine.record.fieldNames.value(tag - 1)), yes);
    const int changed = ResetFieldForAllMembers(magazine.magIdx, *field, value);
    PrintLine(MembersDone(changed, u"を変更しました。"_qs));
    return 0;
}

// The member dialog's fields, for add and edit.
std::vector<OptionHelp> MemberValueOptions()
{
    return {
        {u"--address アドレス"_qs, u"メールアドレス"_qs},
        {u"--name 名前"_qs, u"名前"_qs},
        {u"--url URL"_qs, u"url"_qs},
        {u"--paused on|off"_qs, u"配信停止"_qs},
        {u"--flag1、--flag2、--flag3 on|off"_qs, u"フラグ１〜３"_qs},
        {u"--count1、--count2 数"_qs, u"数字１、数字２"_qs},
        {u"--date1、--date2 yyyymmdd"_qs, u"日付１、日付２"_qs},
    };
}

// A list of one, so that it can be passed to Joined beside the other groups. Edit has an entry of
// its own, because it takes a single number.
std::vector<OptionHelp> MembersOption()
{
    return {{u"--member 番号[,番号...]"_qs, u"メンバー番号 (UserIdx)。カンマで区切って複数を指定できます"_qs}};
}

// This and kColumnKeys have to be defined above `command`: objects of one source file are
// initialized in the order they stand, and the table below reads both while it is built.
const QString kChangedCount = u"表示する件数は、ストアで実際に変わった行の数です。"_qs;

const QString kColumnKeys = u"M 名前、A メールアドレス、U url、F1-F3 フラグ、C1-C2 数字、D1-D2 日付、S 登録日"_qs;

// Ties each form's help to the function that carries it out. The options listed here are text for
// the help; the functions read theirs by name, so a new option has to be added in both places.
// `list` alone is marked Output::Table and alone calls TakeTableFormat, and those two belong
// together.
const Command command(
    u"member"_qs, u"マガジンのメンバーを一覧表示し、追加、変更、削除します。"_qs,
    {
        {.name = u"list"_qs,
         .summary = u"メンバーを一覧表示します。"_qs,
         .synopsis = u"--magazine 名前|番号 [--columns キー,...]"_qs,
         .options = {MagazineOption(),
                     {u"--columns キー,..."_qs,
                      u"表示する列を左から順に。既定は全11列をこの順に: M,A,U,F1,F2,F3,C1,C2,D1,D2,S\n" + kColumnKeys}},
         .notes = u"見出しは UserIdx、配信停止、それから列の項目名 (マガジンの項目名) です。"_qs,
         .run = List,
         .output = Output::Table},
        {.name = u"add"_qs,
         .summary = u"メンバーを追加します (メンバーダイアログと同じ検査をします)。"_qs,
         .synopsis = u"--magazine 名前|番号 --address アドレス [--name 名前] [--url URL] [--paused on|off]\n"
                     u"[--flag1..3 on|off] [--count1 数] [--count2 数] [--date1 yyyymmdd] [--date2 yyyymmdd] [--yes]\n"
                     u"[--consent 同意の取得方法] [--note メモ]"_qs,
         .options = Joined({{MagazineOption()},
                            MemberValueOptions(),
                            {{u"--yes"_qs, u"同じアドレスのメンバーがいるときの確認に「はい」と答えます"_qs},
                             AllowSuppressedOption(),
                             {u"--consent 同意の取得方法"_qs, u"同意の記録に残す、どう同意したか (既定は「手入力」)"_qs},
                             {u"--note メモ"_qs, u"同意の記録に残すメモ (いつ、どこで同意を得たかなど)"_qs}}}),
         .notes = u"指定しない項目は、フラグ OFF、数字 0、日付は今日です。配信停止になったアドレス (suppression list) は、"
                  u"--allow-suppressed なしでは追加しません。追加は同意の記録に残ります (consent list)。"_qs,
         .run = Add},
        {.name = u"edit"_qs,
         .summary = u"メンバーひとりの項目を変更します。"_qs,
         .synopsis = u"--magazine 名前|番号 --member 番号 [add と同じ項目のオプション]"_qs,
         .options = Joined({{MagazineOption(), {u"--member 番号"_qs, u"変更するメンバーの番号 (UserIdx)"_qs}},
                            MemberValueOptions(),
                            {AllowSuppressedOption()}}),
         .notes = u"指定しない項目は変わりません。配信停止になったアドレスへの変更は、--allow-suppressed なしでは"
                  u"しません。"_qs,
         .run = Edit},
        {.name = u"delete"_qs,
         .summary = u"メンバーを削除します。"_qs,
         .synopsis = u"--magazine 名前|番号 --member 番号[,番号...] [--yes]"_qs,
         .options = Joined({{MagazineOption()}, MembersOption(), {{u"--yes"_qs, u"確認に「はい」と答えます"_qs}}}),
         .notes = kChangedCount,
         .run = Delete},
        {.name = u"pause"_qs,
         .summary = u"メンバーを配信停止にします。"_qs,
         .synopsis = u"--magazine 名前|番号 --member 番号[,番号...]"_qs,
         .options = Joined({{MagazineOption()}, MembersOption()}),
         .notes = kChangedCount,
         .run = [](Options& options) { return Pause(options, true); }},
        {.name = u"resume"_qs,
         .summary = u"メンバーの配信停止を解除します。"_qs,
         .synopsis = u"--magazine 名前|番号 --member 番号[,番号...]"_qs,
         .options = Joined({{MagazineOption()}, MembersOption()}),
         .notes = kChangedCount,
         .run = [](Options& options) { return Pause(options, false); }},
        {.name = u"flag"_qs,
         .summary = u"メンバーのフラグを ON か OFF にします。"_qs,
         .synopsis = u"--magazine 名前|番号 --member 番号[,番号...] --flag 1|2|3 --value on|off"_qs,
         .options = Joined({{MagazineOption()},
                            MembersOption(),
                            {{u"--flag 1|2|3"_qs, u"変えるフラグ"_qs}, {u"--value on|off"_qs, u"新しい値"_qs}}}),
         .notes = kChangedCount,
         .run = Flag},
        {.name = u"counter"_qs,
         .summary = u"メンバーの数字を設定し、増やし、減らします。"_qs,
         .synopsis = u"--magazine 名前|番号 --member 番号[,番号...] --counter 1|2\n"
                     u"(--set 数 | --add 数 | --subtract 数)"_qs,
         .options = Joined({{MagazineOption()},
                            MembersOption(),
                            {{u"--counter 1|2"_qs, u"変える数字"_qs},
                             {u"--set 数"_qs, u"その値にします"_qs},
                             {u"--add 数"_qs, u"その数だけ増やします"_qs},
                             {u"--subtract 数"_qs, u"その数だけ減らします"_qs}}}),
         .notes = kChangedCount,
         .run = Counter},
        {.name = u"date"_qs,
         .summary = u"メンバーの日付を設定します。"_qs,
         .synopsis = u"--magazine 名前|番号 --member 番号[,番号...] --date 1|2 [--value yyyymmdd]"_qs,
         .options = Joined({{MagazineOption()},
                            MembersOption(),
                            {{u"--date 1|2"_qs, u"変える日付"_qs}, {u"--value yyyymmdd"_qs, u"新しい日付 (既定は今日)"_qs}}}),
         .notes = kChangedCount,
         .run = Date},
        {.name = u"reset"_qs,
         .summary = u"マガジンのメンバー全員のフラグ、数字、日付のひとつを元に戻します。"_qs,
         .synopsis = u"--magazine 名前|番号 --all --field flag1|flag2|flag3|count1|count2|date1|date2\n"
                     u"[--value yyyymmdd] [--yes]"_qs,
         .options = {MagazineOption(),
                     {u"--all"_qs, u"全員を変えることの確認 (必須)"_qs},
                     {u"--field 項目"_qs, u"flag1〜flag3 は OFF に、count1、count2 は 0 に、date1、date2 は --value の日付にします"_qs},
                     {u"--value yyyymmdd"_qs, u"日付の項目の新しい値 (既定は今日)"_qs},
                     {u"--yes"_qs, u"確認に「はい」と答えます"_qs}},
         .notes = kChangedCount,
         .run = Reset},
    });

}  // namespace
}  // namespace yorukana::cli::member_command
