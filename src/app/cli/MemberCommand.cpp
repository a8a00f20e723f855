// member: the member list and the member commands of the desktop program from the command
// line, with the member dialog's checks, the same questions and the same store operations.

#include "cli/Command.h"
#include "cli/MagazineOption.h"
#include "mainwindow/MemberList.h"
#include "members/MemberStore.h"
#include "platform/DateText.h"

namespace yorukana::cli {
namespace {

QList<int> ParseMemberList(const QString& text)
{
    QList<int> numbers;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok)
            throw CommandError(u"--member takes member numbers separated by commas, not " + text, 2);
        numbers << n;
    }
    if (numbers.isEmpty())
        throw CommandError(u"--member needs at least one member number"_qs, 2);
    return numbers;
}

// The members named by --member, all of them present in the magazine.
QList<int> RequireMembers(Options& options, int magIdx)
{
    const QList<int> numbers = ParseMemberList(options.require(u"--member"_qs));
    const QList<int> missing = MissingMembers(magIdx, numbers);
    if (!missing.isEmpty())
        throw CommandError(u"no member " + QString::number(missing.first()) + u" in this magazine");
    return numbers;
}

int RequireChoice(Options& options, const QString& name, int last)
{
    const QString text = options.require(name);
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > last)
        throw CommandError(name + u" takes 1 to " + QString::number(last) + u", not " + text, 2);
    return n;
}

qint64 ParseCounter(const QString& option, const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        throw CommandError(option + u" takes a whole number, not " + text, 2);
    return value;
}

QString ParseDate(const QString& option, const QString& text)
{
    if (!DateFromText(text).isValid())
        throw CommandError(option + u" takes a date as yyyymmdd, not " + text, 2);
    return text;
}

// The member dialog's fields from the options; fields not given keep their value.
void ApplyValueOptions(Options& options, MemberValues& v)
{
    if (auto o = options.value(u"--name"_qs)) v.name = *o;
    if (auto o = options.value(u"--address"_qs)) v.address = *o;
    if (auto o = options.value(u"--url"_qs)) v.url = *o;
    if (auto o = options.value(u"--paused"_qs)) v.paused = ParseSwitch(u"--paused"_qs, *o);
    for (int i = 0; i < 3; ++i) {
        const QString name = u"--flag" + QString::number(i + 1);
        if (auto o = options.value(name)) v.flags[size_t(i)] = ParseSwitch(name, *o);
    }
    for (int i = 0; i < 2; ++i) {
        const QString counter = u"--count" + QString::number(i + 1);
        if (auto o = options.value(counter)) {
            bool ok = false;
            v.counters[size_t(i)] = o->toLongLong(&ok);
            if (!ok)  // the range is the dialog's check, in ValidateMemberValues
                throw CommandError(u"カウンタの値は0から2147483647までの整数で入力してください。"_qs);
        }
        const QString date = u"--date" + QString::number(i + 1);
        if (auto o = options.value(date)) v.dates[size_t(i)] = *o;
    }
}

void RefuseIfInvalid(const MemberValues& values, const MemberValues* stored = nullptr)
{
    const QString problem = ValidateMemberValues(values, stored);
    if (!problem.isEmpty())
        throw CommandError(problem);
}

// ---- The actions ----

int List(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    QList<MemberColumn> columns;
    if (auto keys = options.value(u"--columns"_qs)) {
        for (const QString& key : keys->split(u',', Qt::SkipEmptyParts)) {
            const std::optional<MemberColumn> kind = MemberColumnFromKey(key.trimmed());
            if (!kind)
                throw CommandError(u"unknown column key " + key + u" (M, A, U, F1-F3, C1, C2, D1, D2, S)", 2);
            columns << *kind;
        }
    } else {
        columns = MemberColumnsForMagazine(magazine.magIdx);
    }
    options.expectNoMore();

    const std::vector<MemberRow> rows = ReadMembers(magazine.magIdx);
    QString header = u"UserIdx\t配信停止"_qs;
    for (const QString& caption : MemberColumnCaptions(columns, magazine.record.fieldNames))
        header += u'\t' + TsvField(caption);
    PrintLine(header);

    // Written in blocks, so a large magazine streams without one huge buffer.
    ProgressBar progress(u"members"_qs, qint64(rows.size()));
    QString block;
    for (size_t i = 0; i < rows.size(); ++i) {
        const MemberRow& row = rows[i];
        block += QString::number(row.userIdx) + (row.values.paused ? u"\t1" : u"\t0");
        for (MemberColumn kind : columns)
            block += u'\t' + TsvField(MemberCellText(kind, row));
        block += u'\n';
        if (block.size() > 1 << 16) {
            Print(block);
            block.clear();
            progress.update(qint64(i + 1));
        }
    }
    Print(block);
    return 0;
}

int Add(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    // As the dialog opens: nothing checked, counters 0, both dates today.
    MemberValues values;
    values.dates = {TodayText(), TodayText()};
    ApplyValueOptions(options, values);
    options.expectNoMore();
    RefuseIfInvalid(values);
    if (CountMembersWithAddress(magazine.magIdx, values.address) > 0)
        RequireConfirmation(DuplicateAddressQuestion(), yes);
    const int userIdx = InsertMember(magazine.magIdx, values);
    PrintLine(u"added member " + QString::number(userIdx));
    return 0;
}

int Edit(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    if (numbers.size() != 1)
        throw CommandError(u"edit takes one member"_qs, 2);
    std::optional<MemberRow> row = ReadMember(magazine.magIdx, numbers.first());
    if (!row)
        throw CommandError(u"no member " + QString::number(numbers.first()) + u" in this magazine");
    const MemberValues stored = row->values;
    ApplyValueOptions(options, row->values);
    options.expectNoMore();
    RefuseIfInvalid(row->values, &stored);
    UpdateMember(magazine.magIdx, row->userIdx, row->values);
    PrintLine(u"updated member " + QString::number(row->userIdx));
    return 0;
}

// The one-member question names the member by its first shown column, or by the second
// when the first is empty, as the list's delete command does.
QString DeleteCaption(const StoredMagazine& magazine, int userIdx)
{
    const std::optional<MemberRow> row = ReadMember(magazine.magIdx, userIdx);
    if (!row)
        return {};
    QList<MemberColumn> columns = MemberColumnsForMagazine(magazine.magIdx);
    if (columns.isEmpty())
        columns = {MemberColumn::Name, MemberColumn::Address};
    QString caption = MemberCellText(columns.first(), *row);
    if (caption.isEmpty() && columns.size() > 1)
        caption = MemberCellText(columns[1], *row);
    return caption;
}

int Delete(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    options.expectNoMore();
    const QString caption = numbers.size() == 1 ? DeleteCaption(magazine, numbers.first()) : QString();
    RequireConfirmation(DeleteMembersQuestion(int(numbers.size()), caption), yes);
    ProgressBar progress(u"deleting"_qs, numbers.size());
    for (qsizetype i = numbers.size() - 1; i >= 0; --i) {
        DeleteMember(magazine.magIdx, numbers[i]);
        progress.update(numbers.size() - i);
    }
    progress.finish();
    PrintLine(u"deleted " + QString::number(numbers.size()) + u" members");
    return 0;
}

int Pause(Options& options, bool paused)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    options.expectNoMore();
    for (int userIdx : numbers)
        SetPaused(magazine.magIdx, userIdx, paused);
    PrintLine((paused ? u"paused "_qs : u"resumed "_qs) + QString::number(numbers.size()) + u" members");
    return 0;
}

int Flag(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    const int flag = RequireChoice(options, u"--flag"_qs, 3);
    const bool on = ParseSwitch(u"--value"_qs, options.require(u"--value"_qs));
    options.expectNoMore();
    const int changed = SetFlagForMembers(magazine.magIdx, flag, on, numbers);
    PrintLine(u"changed " + QString::number(changed) + u" members");
    return 0;
}

int Counter(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    const int counter = RequireChoice(options, u"--counter"_qs, 2);
    std::optional<std::pair<CounterMode, qint64>> change;
    const std::pair<const char16_t*, CounterMode> modes[] = {
        {u"--set", CounterMode::Set}, {u"--add", CounterMode::Add}, {u"--subtract", CounterMode::Subtract}};
    for (const auto& [name, mode] : modes)
        if (auto v = options.value(QString::fromUtf16(name))) {
            if (change)
                throw CommandError(u"give one of --set, --add and --subtract"_qs, 2);
            change = std::pair{mode, ParseCounter(QString::fromUtf16(name), *v)};
        }
    if (!change)
        throw CommandError(u"give one of --set, --add and --subtract"_qs, 2);
    options.expectNoMore();
    const int changed = ChangeCounterForMembers(magazine.magIdx, counter, change->first, change->second, numbers);
    PrintLine(u"changed " + QString::number(changed) + u" members");
    return 0;
}

int Date(Options& options)
{
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    const QList<int> numbers = RequireMembers(options, magazine.magIdx);
    const int date = RequireChoice(options, u"--date"_qs, 2);
    const std::optional<QString> given = options.value(u"--value"_qs);
    const QString value = given ? ParseDate(u"--value"_qs, *given) : TodayText();
    options.expectNoMore();
    const int changed = SetDateForMembers(magazine.magIdx, date, value, numbers);
    PrintLine(u"changed " + QString::number(changed) + u" members");
    return 0;
}

int Reset(Options& options)
{
    const bool yes = options.flag(u"--yes"_qs);
    OpenDataStore();
    const StoredMagazine magazine = RequireMagazine(options);
    if (!options.flag(u"--all"_qs))
        throw CommandError(u"reset changes every member of the magazine: give --all"_qs, 2);
    static const char16_t* const fields[] = {u"flag1", u"flag2", u"flag3", u"count1", u"count2", u"date1", u"date2"};
    const QString fieldName = options.require(u"--field"_qs);
    int tag = 0;
    for (int i = 0; i < 7; ++i)
        if (fieldName == QString::fromUtf16(fields[i]))
            tag = i + 1;
    const std::optional<MemberField> field = ResetFieldForTag(tag);
    if (!field)
        throw CommandError(u"--field takes flag1-3, count1-2 or date1-2, not " + fieldName, 2);
    const bool isDate = *field == MemberField::UserDate1 || *field == MemberField::UserDate2;
    QString value;
    if (auto given = options.value(u"--value"_qs)) {
        if (!isDate)
            throw CommandError(u"--value is for dates only: flags and counters are reset to 0"_qs, 2);
        value = ParseDate(u"--value"_qs, *given);
    } else if (isDate) {
        value = TodayText();  // the date dialog opens on today
    }
    options.expectNoMore();
    RequireConfirmation(ResetFieldQuestion(magazine.record.fieldNames.value(tag - 1)), yes);
    const int changed = ResetFieldForAllMembers(magazine.magIdx, *field, value);
    PrintLine(u"changed " + QString::number(changed) + u" members");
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
    if (action == u"pause") return Pause(options, true);
    if (action == u"resume") return Pause(options, false);
    if (action == u"flag") return Flag(options);
    if (action == u"counter") return Counter(options);
    if (action == u"date") return Date(options);
    if (action == u"reset") return Reset(options);
    throw CommandError(u"member needs list, add, edit, delete, pause, resume, flag, counter, date or reset"_qs, 2);
}

const Command command(
    "member",
    "member ACTION --magazine NAME|NUMBER ...   the members of a magazine\n"
    "      list    [--columns M,A,U,F1,F2,F3,C1,C2,D1,D2,S]   (default: the magazine's shown columns)\n"
    "      add     --address A [--name N] [--url U] [--paused on|off] [--flag1..3 on|off]\n"
    "              [--count1 N] [--count2 N] [--date1 yyyymmdd] [--date2 yyyymmdd] [--yes]\n"
    "      edit    --member N [the options of add]\n"
    "      delete  --member N[,N...] [--yes]\n"
    "      pause | resume --member N[,N...]\n"
    "      flag    --member N[,N...] --flag 1|2|3 --value on|off\n"
    "      counter --member N[,N...] --counter 1|2 (--set V | --add V | --subtract V)\n"
    "      date    --member N[,N...] --date 1|2 [--value yyyymmdd]   (default today)\n"
    "      reset   --all --field flag1|flag2|flag3|count1|count2|date1|date2 [--value yyyymmdd] [--yes]",
    Run);

}  // namespace
}  // namespace yorukana::cli
