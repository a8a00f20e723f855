/*
 * Turns the text of an option into a checked local time, writes such a time back for the
 * publisher, and rebuilds the timer with its messages going to standard error. A command parses
 * the time first, stores its entry, and only then has the timer rebuilt, so a timer that fails
 * cannot undo the entry.
 */
#include "cli/ScheduleOptions.h"

#include "sending/ScheduleTimer.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace yorukana::cli {

std::optional<QDateTime> TakeAtOption(Options& options)
{
    const std::optional<QString> text = options.value(u"--at"_qs);
    if (!text)
        return std::nullopt;
    static const QRegularExpression form(uR"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})[ T](\d{1,2}):(\d{2})\s*$)"_qs);
    const QRegularExpressionMatch match = form.match(*text);
    // The pattern checks only the shape; QDate and QTime judge the numbers. "2027-02-30 09:00"
    // matches, but gives an invalid date and is refused below.
    const QDate date = match.hasMatch()
                           ? QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt())
                           : QDate();
    const QTime time = match.hasMatch() ? QTime(match.captured(4).toInt(), match.captured(5).toInt()) : QTime();
    const QDateTime at(date, time, Qt::LocalTime);
    // A time the clock skips (the change to summer time) is no time to send at.
    if (!date.isValid() || !time.isValid() || !at.isValid() || at.time() != time)
        throw UsageError(u"--at には日時を「2027-01-05 09:00」の形で指定してください: "_qs + *text);
    return at;
}

QString ScheduleTimeShown(const QDateTime& at)
{
    // A time within a minute shows as the minute after, as the messages say it: never early.
    QDateTime shown = at.toLocalTime();
    // For 09:00:30.500, 30 seconds are added and 500 ms taken off, which gives 09:01:00.000.
    // Exactly 09:00:00.000 stays as it is.
    if (shown.time().second() != 0 || shown.time().msec() != 0)
        shown = shown.addSecs(60 - shown.time().second()).addMSecs(-shown.time().msec());
    return shown.toString(u"yyyy-MM-dd HH:mm"_qs);
}

void RebuildTimerAndTell(const QDateTime& now)
{
    try {
        const ScheduleTimerState state = RebuildScheduleTimer(QCoreApplication::applicationFilePath(), now);
        for (const int magCnt : state.turnedIntoEntries)
            PrintError(u"発行番号 "_qs + QString::number(magCnt)
                       + u" のタイマーを、予約の一覧の項目にしました (yorukana-cli schedule list)。");
        for (const QString& line : TimerAdvice(state))
            PrintError(line);
    } catch (const Error& e) {
        PrintError(u"予約のタイマーを作れませんでした: "_qs + e.text());
    }
}

}  // namespace yorukana::cli
