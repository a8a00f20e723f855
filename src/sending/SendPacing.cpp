/*
 * Works out when the next message of a send may leave, from caps over rolling windows and from
 * sending hours on the local clock. SendPacer loads the last day's counts from SendTimes; gate()
 * turns them into a verdict and a moment, handedOver() adds what went, and flush() stores the
 * additions. Counts change only through handedOver(), so it has to follow each message that goes,
 * before the next gate(). EstimateFinish() runs the same pacer on a clock that jumps instead of
 * waiting, so an estimate obeys the same rules as a real send. The last functions put the
 * resulting moments into the words shown to the user.
 */
#include "sending/SendPacing.h"

#include "store/Store.h"

#include <QThread>

#include <algorithm>
#include <limits>

namespace yorukana {
namespace {

constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
// The least time between two unforced writes of flush().
constexpr qint64 kFlushMs = 5000;

class ComputerClock final : public SendClock {
public:
    // In UTC: the pacer asks for the time twice a message, and a local time costs a look
    // at the time zone each time. Whatever is shown is turned into local time there.
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    bool waitUntil(const QDateTime& until, const std::atomic<bool>& stop) override
    {
        for (;;) {
            // Looked at before the time, so a stop request wins even when `until` has already
            // passed.
            if (stop)
                return false;
            // Measured afresh on each turn against the wall clock, so setting the computer's clock
            // moves the end of the wait as well.
            const qint64 left = until.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
            if (left <= 0)
                return true;
            QThread::msleep(quint64(std::min<qint64>(left, 50)));
        }
    }
};

constexpr int kMinutesOfDay = 24 * 60;
constexpr int kTopOfHourBefore = 2;  // :58 and :59
constexpr int kTopOfHourAfter = 3;   // :00 to :02

int MinuteOfDay(const QDateTime& local)
{
    return local.time().hour() * 60 + local.time().minute();
}

// The start minute is inside and the end minute outside: 9:00 to 18:00 is 540 to 1080 and admits
// 540 up to 1079. With 22:00 to 6:00 (1320 and 360), 23:00 and 5:00 are inside and 12:00 is not.
// Equal start and end admit the whole day.
bool MinuteWithin(const SendHours& hours, int minute)
{
    const int start = hours.startMinute % kMinutesOfDay;
    // Not reduced by a day here, so that an end of 24:00 (1440) stays above the start and 18:00 to
    // 24:00 is a plain range.
    const int end = hours.endMinute;
    if (start < end)
        return minute >= start && minute < end;
    return minute >= start || minute < end % kMinutesOfDay;  // over midnight
}

// The moment the local clock shows `minute` of the day `date` (24:00 being the next day's
// 0:00); when the clock skips it, the first moment after the skip.
QDateTime LocalMoment(QDate date, int minute)
{
    // QTime has no 24:00, so minute 1440 has to become minute 0 of the next day.
    if (minute >= kMinutesOfDay) {
        date = date.addDays(1);
        minute -= kMinutesOfDay;
    }
    const QTime time(minute / 60, minute % 60);
    QDateTime at(date, time, Qt::LocalTime);
    // A skipped time reads back as another one, or as none.
    for (int later = 1; (!at.isValid() || at.time() != time) && later <= 4 * 60; ++later) {
        // Tries one minute later each time until a time reads back unchanged: if 2:00 to 3:00 is
        // skipped, 2:30 is answered with 3:00 on the 30th try.
        const QDateTime next(date, time.addSecs(60 * later), Qt::LocalTime);
        if (next.isValid() && next.time() == time.addSecs(60 * later)) {
            at = next;
            break;
        }
    }
    return at;
}

// The first start of the hours after `at`.
QDateTime NextStart(const SendHours& hours, const QDateTime& at)
{
    const QDateTime local = at.toLocalTime();
    // Today's start may be over already: with a start of 9:00, 20:00 leads to 9:00 tomorrow. The
    // comparison is strict, so at 9:00 sharp the answer is tomorrow's start too.
    for (int day = 0; day <= 2; ++day) {
        const QDateTime start = LocalMoment(local.date().addDays(day), hours.startMinute % kMinutesOfDay);
        if (start.isValid() && start > at)
            return start;
    }
    return at.addDays(1);
}

}  // namespace

bool WithinSendingHours(const SendHours& hours, const QDateTime& at)
{
    return !hours.limited || MinuteWithin(hours, MinuteOfDay(at.toLocalTime()));
}

QDateTime SendingHoursEnd(const SendHours& hours, const QDateTime& at)
{
    if (!hours.limited || !WithinSendingHours(hours, at))
        return {};
    const QDateTime local = at.toLocalTime();
    // For hours over midnight the end may fall on the next day: with 22:00 to 6:00, 23:00 gives
    // 6:00 tomorrow, while 5:00 gives 6:00 today.
    for (int day = 0; day <= 2; ++day) {
        const QDateTime end = LocalMoment(local.date().addDays(day), hours.endMinute);
        if (end.isValid() && end > at)
            return end;
    }
    return at.addDays(1);
}

// Applies the two rules in turn until neither moves the moment. With hours from 9:00 and the top
// of the hour avoided, 7:30 goes to 9:00, then to 9:03, which both allow. The step limit keeps
// hours that leave no such minute from looping forever.
QDateTime NextSendingMoment(const SendHours& hours, const QDateTime& from)
{
    QDateTime at = from;
    // Each step lands on a moment one rule allows; the other may move it once more.
    for (int step = 0; step < 8; ++step) {
        if (!WithinSendingHours(hours, at)) {
            at = NextStart(hours, at);
            continue;
        }
        if (hours.avoidTopOfHour) {
            const QTime local = at.toLocalTime().time();
            // The start of the local hour, reached by subtracting from the moment itself: 14:58:20
            // goes back to 14:00:00, and the branch below then adds 63 minutes to give 15:03.
            const QDateTime hourStart = at.addSecs(-(local.minute() * 60 + local.second())).addMSecs(-local.msec());
            if (local.minute() >= 60 - kTopOfHourBefore) {
                at = hourStart.addSecs(3600 + kTopOfHourAfter * 60);
                continue;
            }
            if (local.minute() < kTopOfHourAfter) {
                at = hourStart.addSecs(kTopOfHourAfter * 60);
                continue;
            }
        }
        return at;
    }
    return at;
}

namespace {

// The clock of an estimate: stands still until moved.
class EstimateClock final : public SendClock {
public:
    explicit EstimateClock(const QDateTime& at) : at_(at) {}
    QDateTime now() const override { return at_; }
    bool waitUntil(const QDateTime& until, const std::atomic<bool>&) override
    {
        // Jumps straight to the moment asked for; the stop flag is not looked at, so this never
        // returns false.
        at_ = until;
        return true;
    }

private:
    QDateTime at_;
};

}  // namespace

SendClock& SystemClock()
{
    // Made on the first call and kept until the program ends, so a pacer may hold the reference.
    static ComputerClock clock;
    return clock;
}

SendPacer::SendPacer(const SendCaps& caps, SendClock& clock) : SendPacer(caps, SendHours{}, clock) {}

SendPacer::SendPacer(const SendCaps& caps, const SendHours& hours, SendClock& clock)
    : caps_(caps), hours_(hours), clock_(clock)
{
    Query q;
    // The order matters: gate() relies on the oldest second coming first. Rows of the same second,
    // perhaps from different runs, are added up into one entry.
    q.add(u"select SentAt, sum(Recipients) from SendTimes where SentAt > :from group by SentAt order by SentAt"_qs);
    q.bind(u":from"_qs, clock_.now().toSecsSinceEpoch() - kDay);
    for (q.open(); !q.eof(); q.next())
        sent_.emplace_back(q.integer(0), int(q.integer(1)));
}

// Finds for each cap the moment at which enough earlier recipients have left its window, takes the
// latest of these, and then moves it to one the sending hours allow. Nothing is counted here; that
// is left to handedOver().
SendPacer::Gate SendPacer::gate(int recipients) const
{
    const QDateTime nowTime = clock_.now();
    const qint64 now = nowTime.toSecsSinceEpoch();
    qint64 latest = now;
    bool dayFull = false;
    const std::pair<int, qint64> windows[] = {{caps_.perMinute, kMinute}, {caps_.perHour, kHour}, {caps_.perDay, kDay}};
    for (const auto& [cap, window] : windows) {
        if (cap <= 0)
            continue;
        // A recipient counts while its second lies within the window ending now.
        const auto first = std::find_if(sent_.begin(), sent_.end(), [&](const auto& e) { return e.first > now - window; });
        qint64 used = 0;
        for (auto e = first; e != sent_.end(); ++e)
            used += e->second;
        // How many must leave the window first: with a cap of 100, 95 used and 10 to send, the
        // excess is 5. If the oldest entries are 3 at 12:00:00 and 4 at 12:00:10, the second
        // brings the freed count to 7, so a minute's cap opens at 12:01:10.
        const qint64 excess = used + recipients - cap;
        if (excess <= 0)
            continue;
        // The oldest recipients leave the window first: wait until enough of them have.
        qint64 freed = 0;
        // Stands when the message alone is larger than the cap, so that freeing everything is not
        // enough. It then waits until the last entry has left the window and goes, instead of
        // waiting forever.
        qint64 at = sent_.empty() ? now : sent_.back().first + window;
        for (auto e = first; e != sent_.end(); ++e) {
            freed += e->second;
            if (freed >= excess) {
                at = e->first + window;
                break;
            }
        }
        latest = std::max(latest, at);
        dayFull = dayFull || window == kDay;
    }
    Gate capped;
    if (latest > now)
        capped = {dayFull ? Verdict::DayFull : Verdict::Wait, QDateTime::fromSecsSinceEpoch(latest), Reason::Caps};
    if (!hours_.any())
        return capped;
    // With no cap in the way the exact present time is used, milliseconds included, so that an
    // open moment comes back unchanged and compares as not later.
    const QDateTime from = latest > now ? capped.until : nowTime;
    const QDateTime allowed = allowedAfter(from);
    if (allowed <= from)
        return capped;
    if (dayFull)
        return {Verdict::DayFull, allowed, Reason::Caps};
    // Going on past the end of the hours would be a wait through the night: the run stops.
    if (hours_.limited && (!WithinSendingHours(hours_, nowTime) || allowed > SendingHoursEnd(hours_, nowTime)))
        return {Verdict::HoursEnd, allowed, Reason::Caps};
    // With hours of 9:00 to 18:00 and the top of the hour avoided, 13:58 gets here with 14:03. At
    // 17:58 the next allowed moment is 9:03 tomorrow, past today's end, so HoursEnd was returned
    // above.
    return {Verdict::Wait, allowed, latest > now ? Reason::Caps : Reason::TopOfHour};
}

// Changes openFrom_ and openUntil_ although it is const, so calls to gate() on one pacer must not
// run in several threads at once.
QDateTime SendPacer::allowedAfter(const QDateTime& from) const
{
    if (openFrom_.isValid() && from >= openFrom_ && from < openUntil_)
        return from;
    const QDateTime allowed = NextSendingMoment(hours_, from);
    if (allowed != from)
        return allowed;
    // Open from here until the end of the hours or the next :58, whichever comes first.
    QDateTime until = hours_.limited ? SendingHoursEnd(hours_, from) : from.addDays(1);
    if (hours_.avoidTopOfHour) {
        const QTime local = from.toLocalTime().time();
        const QDateTime hourStart = from.addSecs(-(local.minute() * 60 + local.second())).addMSecs(-local.msec());
        // NextSendingMoment() left `from` as it is, so its minute lies between 3 and 57 and :58 of
        // the same hour is still ahead: 14:20 stays open until 14:58.
        until = std::min(until, hourStart.addSecs(3600 - kTopOfHourBefore * 60));
    }
    openFrom_ = from;
    openUntil_ = until;
    return from;
}

// The smallest remainder over the caps that are set: 5 left for the minute and 600 for the day
// gives 5. The sending hours play no part here.
int SendPacer::roomNow() const
{
    const qint64 now = clock_.now().toSecsSinceEpoch();
    qint64 room = std::numeric_limits<int>::max();
    const std::pair<int, qint64> windows[] = {{caps_.perMinute, kMinute}, {caps_.perHour, kHour}, {caps_.perDay, kDay}};
    for (const auto& [cap, window] : windows) {
        if (cap <= 0)
            continue;
        qint64 used = 0;
        for (const auto& [at, count] : sent_)
            if (at > now - window)
                used += count;
        // More may have gone than a cap now allows, for instance after it was lowered, so the
        // remainder is held at 0.
        room = std::min(room, std::max<qint64>(0, cap - used));
    }
    return int(room);
}

void SendPacer::handedOver(int recipients)
{
    if (recipients <= 0)
        return;
    const qint64 now = clock_.now().toSecsSinceEpoch();
    // Both lists get the count: sent_ serves the windows, unwritten_ is what flush() still has to
    // store. Recipients of the same second share an entry, which keeps the lists short in a fast
    // send.
    for (auto* list : {&sent_, &unwritten_}) {
        if (!list->empty() && list->back().first == now)
            list->back().second += recipients;
        else
            list->emplace_back(now, recipients);
    }
    // Exactly the entries that even the day's window no longer counts, so dropping them changes no
    // verdict.
    while (!sent_.empty() && sent_.front().first <= now - kDay)
        sent_.pop_front();
}

void SendPacer::flush(bool force)
{
    // The timer is not valid before the first write, so the first call with something to store
    // writes at once even when not forced.
    if (unwritten_.empty() || (!force && sinceWrite_.isValid() && sinceWrite_.elapsed() < kFlushMs))
        return;
    Transaction transaction;
    Query insert;
    insert.add(u"insert into SendTimes (SentAt, Recipients) values (:at, :n)"_qs);
    for (const auto& [at, n] : unwritten_) {
        insert.bind(u":at"_qs, at);
        insert.bind(u":n"_qs, n);
        insert.execute();
    }
    Query old;
    old.add(u"delete from SendTimes where SentAt <= :old"_qs);
    old.bind(u":old"_qs, clock_.now().toSecsSinceEpoch() - kDay);
    old.execute();
    transaction.commit();
    // Cleared only after the commit: if a statement throws, the counts stay here for the next
    // flush().
    unwritten_.clear();
    sinceWrite_.start();
}

QDateTime CapsAllowAt(const SendCaps& caps, SendClock& clock)
{
    if (!caps.any())
        return {};
    const SendPacer pacer(caps, clock);
    const SendPacer::Gate gate = pacer.gate(1);
    return gate.verdict == SendPacer::Verdict::Now ? QDateTime() : gate.until;
}

QDateTime SendingAllowedAt(const SendCaps& caps, const SendHours& hours, SendClock& clock)
{
    if (!caps.any() && !hours.any())
        return {};
    const SendPacer pacer(caps, hours, clock);
    const SendPacer::Gate gate = pacer.gate(1);
    return gate.verdict == SendPacer::Verdict::Now ? QDateTime() : gate.until;
}

FinishEstimate EstimateFinish(qint64 recipients, const SendCaps& caps, const SendHours& hours, const QDateTime& start)
{
    FinishEstimate estimate;
    EstimateClock clock(start);
    // Loads the counts of the day before `start`, because the clock stands there. This pacer is
    // never flushed, so the simulated recipients do not reach SendTimes.
    SendPacer pacer(caps, hours, clock);
    const std::atomic<bool> never{false};
    const QDateTime horizon = start.addDays(366);
    qint64 left = recipients;
    while (left > 0) {
        if (clock.now() > horizon) {
            estimate.finish = QDateTime();
            estimate.paused = true;
            return estimate;
        }
        const SendPacer::Gate gate = pacer.gate(1);
        if (gate.verdict != SendPacer::Verdict::Now) {
            // Only verdicts that stop a real run count as pauses; a Wait for a minute's or an
            // hour's cap just moves the clock.
            estimate.byCaps = estimate.byCaps || gate.verdict == SendPacer::Verdict::DayFull;
            estimate.byHours = estimate.byHours || gate.verdict == SendPacer::Verdict::HoursEnd;
            estimate.paused = estimate.byCaps || estimate.byHours;
            clock.waitUntil(gate.until, never);
            continue;
        }
        // As many as every cap lets go now, handed over at once.
        const int batch = int(std::min<qint64>(left, std::max(1, pacer.roomNow())));
        // With a cap of 60 a minute and 150 recipients, 60 go at the start, 60 a minute later and
        // 30 after two minutes, so the finish is two minutes after the start without a pause.
        pacer.handedOver(batch);
        left -= batch;
    }
    estimate.finish = clock.now();
    return estimate;
}

QString FinishEstimateLine(const FinishEstimate& estimate, const QDateTime& now)
{
    if (!estimate.paused)
        return {};
    const QString why = estimate.byCaps && estimate.byHours ? u"送信する時間帯と送信上限のため、"_qs
                        : estimate.byHours                  ? u"送信する時間帯のため、"_qs
                                                            : u"送信上限のため、"_qs;
    if (!estimate.finish.isValid())
        return why + u"全員に送り終えるには 1 年以上かかる見込みです。";
    return why + u"全員に送り終えるのは " + CapTimeText(estimate.finish, now)
        + u" ごろの見込みです (途中で止まり、続きは予約の一覧から送信します)。";
}

QString TopOfHourWaitText(const QDateTime& until, const QDateTime& now)
{
    return u"毎時 0 分前後を避けるため "_qs + CapTimeText(until, now) + u" まで待機中";
}

QString CapTimeText(const QDateTime& until, const QDateTime& now)
{
    QDateTime shown = until.toLocalTime();
    // Rounds up to the full minute: 14:02:10 becomes 14:03, while 14:02:00 exactly stays.
    if (shown.time().second() != 0 || shown.time().msec() != 0)
        shown = shown.addSecs(60 - shown.time().second()).addMSecs(-shown.time().msec());
    const QString time = shown.toString(u"HH:mm"_qs);
    // The date is compared after rounding, so 23:59:30 today is shown as 00:00 with tomorrow's
    // date.
    if (shown.date() == now.toLocalTime().date())
        return time;
    return QString::number(shown.date().month()) + u"月" + QString::number(shown.date().day()) + u"日 " + time;
}

QString CapWaitText(const QDateTime& until, const QDateTime& now)
{
    return u"送信上限のため "_qs + CapTimeText(until, now) + u" まで待機中";
}

}  // namespace yorukana
