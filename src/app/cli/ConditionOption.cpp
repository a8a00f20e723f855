/*
 * Turns the condition options into one ConditionInputs, checking each value as it is taken out of
 * the Options. A malformed value is a UsageError, while a condition file that fails its check is a
 * CommandError. The same unit supplies the help for these options and turns a problem found by
 * ValidateSend into an error.
 */
#include "cli/ConditionOption.h"

#include "platform/DateText.h"
#include "sending/ConditionFiles.h"
#include "sending/ConditionText.h"

namespace yorukana::cli {

ConditionInputs TakeConditionOptions(Options& options, const StoredMagazine& magazine)
{
    ConditionInputs in;
    // Today stands unless --date replaces it below.
    in.date = QDate::currentDate();
    if (auto v = options.value(u"--condition"_qs)) {
        bool ok = false;
        in.condition = v->toInt(&ok);
        // The message spells the range out as 1 to 14, so it has to change together with
        // kConditionCount.
        if (!ok || in.condition < 1 || in.condition > kConditionCount)
            throw UsageError(u"--condition には 1 から 14 を指定してください: " + *v);
    }
    if (auto v = options.value(u"--date"_qs)) {
        in.date = DateFromText(*v);
        if (!in.date.isValid())
            throw UsageError(u"--date には日付を yyyymmdd の形で指定してください: " + *v);
    }
    if (options.flag(u"--month-day"_qs))
        in.dateKind = DateKind::MonthDay;
    if (auto v = options.value(u"--number"_qs)) {
        bool ok = false;
        in.number = v->toLongLong(&ok);
        if (!ok)
            throw UsageError(u"--number には整数を指定してください: " + *v);
    }
    if (auto v = options.value(u"--field"_qs)) {
        // The entries depend on the condition number, so --condition must have been taken before
        // this point.
        const QStringList entries = ChoiceEntries(ChoiceKindOf(in.condition), magazine.record.fieldNames);
        bool ok = false;
        const int n = v->toInt(&ok);
        // A number in range is turned into a 0-based index: "2" gives 1. Anything else is looked
        // up as an exact entry name, and indexOf returns -1 when there is none, which the next
        // test refuses. A number in range wins over an entry of the same name.
        in.choice = ok && n >= 1 && n <= entries.size() ? n - 1 : int(entries.indexOf(*v));
        if (in.choice < 0)
            throw UsageError(u"--field には 1 から " + QString::number(entries.size()) + u" か、次のどれかを指定してください ("
                             + entries.join(u"、") + u"): " + *v);
    }
    if (auto v = options.value(u"--where"_qs)) {
        in.freeDisplay = LoadConditionFile(*v);
        // Checked as the condition editor checks before it keeps a condition: a file
        // can hold anything.
        const TranslatedCondition condition = TranslateAndCheck(in.freeDisplay, magazine.record.fieldNames);
        if (!condition.check.valid)
            throw CommandError(ConditionWarning(condition.check, magazine.record.fieldNames));
        // The SQL is stored only after the check has passed; freeDisplay keeps the text as loaded.
        in.freeSql = condition.sql;
    }
    return in;
}

std::vector<OptionHelp> ConditionOptions()
{
    return {
        {u"--condition 番号"_qs, u"送信ページの条件の番号 (下の一覧、既定は 1)"_qs},
        {u"--date yyyymmdd"_qs, u"2、3、11〜13 の指定日 (既定は今日)"_qs},
        {u"--month-day"_qs, u"13 の日付を月日で比べます"_qs},
        {u"--number 数"_qs, u"6、7 の発行番号、8〜10 のカウンタ値"_qs},
        {u"--field 項目"_qs, u"4、5、8〜13 のフラグ、数字、日付: 1〜3 か、その項目名"_qs},
        {u"--where ファイル.whr"_qs, u"14 (詳細設定) の条件ファイル"_qs},
    };
}

QString ConditionNumbers()
{
    QString text = u"条件の番号:\n"_qs;
    const QStringList entries = ConditionEntries();
    // Numbers start at 1 to match what --condition accepts, padded to two places so that 9 and 10
    // line up.
    for (qsizetype i = 0; i < entries.size(); ++i)
        text += u"  " + QString::number(i + 1).rightJustified(2) + u"  " + entries[i] + u'\n';
    return text;
}

void RefuseIfNotSendable(const SendCheck& check)
{
    if (const std::optional<SendProblem> problem = ValidateSend(check))
        throw CommandError(problem->message);
}

}  // namespace yorukana::cli
