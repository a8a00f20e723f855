#include "cli/ConditionOption.h"

#include "platform/DateText.h"
#include "sending/ConditionFiles.h"
#include "sending/ConditionText.h"

namespace yorukana::cli {

ConditionInputs TakeConditionOptions(Options& options, const StoredMagazine& magazine)
{
    ConditionInputs in;
    in.date = QDate::currentDate();
    if (auto v = options.value(u"--condition"_qs)) {
        bool ok = false;
        in.condition = v->toInt(&ok);
        if (!ok || in.condition < 1 || in.condition > kConditionCount)
            throw UsageError(u"--condition takes 1 to 14, not " + *v);
    }
    if (auto v = options.value(u"--date"_qs)) {
        in.date = DateFromText(*v);
        if (!in.date.isValid())
            throw UsageError(u"--date takes a date as yyyymmdd, not " + *v);
    }
    if (options.flag(u"--month-day"_qs))
        in.dateKind = DateKind::MonthDay;
    if (auto v = options.value(u"--number"_qs)) {
        bool ok = false;
        in.number = v->toLongLong(&ok);
        if (!ok)
            throw UsageError(u"--number takes a whole number, not " + *v);
    }
    if (auto v = options.value(u"--field"_qs)) {
        const QStringList entries = ChoiceEntries(ChoiceKindOf(in.condition), magazine.record.fieldNames);
        bool ok = false;
        const int n = v->toInt(&ok);
        in.choice = ok && n >= 1 && n <= entries.size() ? n - 1 : int(entries.indexOf(*v));
        if (in.choice < 0)
            throw UsageError(u"--field takes 1 to " + QString::number(entries.size()) + u" or one of: "
                             + entries.join(u", ") + u"; not " + *v);
    }
    if (auto v = options.value(u"--where"_qs)) {
        in.freeDisplay = LoadConditionFile(*v);
        // Checked as the condition editor checks before it keeps a condition: a file
        // can hold anything.
        const TranslatedCondition condition = TranslateAndCheck(in.freeDisplay, magazine.record.fieldNames);
        if (!condition.check.valid)
            throw CommandError(ConditionWarning(condition.check, magazine.record.fieldNames));
        in.freeSql = condition.sql;
    }
    return in;
}

void RefuseIfNotSendable(const SendCheck& check)
{
    if (const std::optional<SendProblem> problem = ValidateSend(check))
        throw CommandError(problem->message);
}

}  // namespace yorukana::cli
