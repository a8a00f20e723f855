/*
 * Converts schedule times to and from their stored text, and settles the schedule list around a
 * restore. RememberSentSchedules must run before the list is replaced and HoldRestoredSchedules
 * after it, on the same connection, since a temp table carries the sent entries between them.
 */
#include "store/Schedules.h"

#include "store/Store.h"

namespace yorukana {

bool IsHeld(ScheduleState state)
{
    return state == ScheduleState::HeldLate || state == ScheduleState::HeldRestored
        || state == ScheduleState::HeldFailed;
}

QString ScheduleTimeText(const QDateTime& moment)
{
    if (!moment.isValid())
        return {};
    return moment.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'"_qs);
}

QDateTime ScheduleTimeFrom(const QString& text)
{
    if (text.size() != 20 || !text.endsWith(u'Z'))
        return {};
    QDateTime moment = QDateTime::fromString(text.left(19), u"yyyy-MM-ddTHH:mm:ss"_qs);
    if (!moment.isValid())
        return {};
    // Relabels the parsed clock reading as UTC without shifting it, so 09:00 stays 09:00; toUTC()
    // would move it by the local offset.
    moment.setTimeSpec(Qt::UTC);
    return moment;
}

void RememberSentSchedules()
{
    ExecuteSql(u"drop table if exists temp.SentSchedules"_qs);
    ExecuteSql(u"create temp table SentSchedules as select EntryKey, DoneAt from main.ScheduledSend where State = "_qs
               + QString::number(int(ScheduleState::Done)));
}

int HoldRestoredSchedules()
{
    // What this store saw go out stays gone out, whatever the backup's older list says.
    ExecuteSql(u"update main.ScheduledSend set State = "_qs + QString::number(int(ScheduleState::Done))
               + u", DoneAt = (select S.DoneAt from temp.SentSchedules S where S.EntryKey = ScheduledSend.EntryKey)"
                 u" where State <> "
               + QString::number(int(ScheduleState::Done))
               + u" and EntryKey in (select EntryKey from temp.SentSchedules)");
    ExecuteSql(u"drop table temp.SentSchedules"_qs);
    Query hold;
    // Runs after the update above, so entries just marked Done are spared. If the backup has A
    // waiting and B running, and A was seen to go out, A ends Done and only B is held, its old
    // claim cleared.
    hold.add(u"update main.ScheduledSend set State = :held, ClaimedAt = null where State <> :done"_qs);
    hold.bind(u":held"_qs, int(ScheduleState::HeldRestored));
    hold.bind(u":done"_qs, int(ScheduleState::Done));
    return hold.execute();
}

QString HeldSchedulesText(int count)
{
    return u"復元した予約配信 "_qs + QString::number(count)
        + u" 件を「復元のため保留」にしました。予約の一覧で、送るものは確定し (予定時刻に戻す)、送らないものは取り消してください。";
}

}  // namespace yorukana
