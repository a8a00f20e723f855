/*
 * Works out when the next message fits under the caps of a sliding minute, hour and day. The
 * constructor loads the last day's counts from SendTimes into sent_, which gate() and roomNow()
 * read. They only look, so handedOver() must follow every hand-over or the next answer is too
 * generous. It adds to sent_ and also to unwritten_, which flush() later writes to the table.
 * CapsAllowAt asks the same question for a single recipient without sending.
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
constexpr qint64 kFlushMs = 5000;

class ComputerClock final : public SendClock {
public:
    // In UTC: the pacer asks for the time twice a message, and a local time costs a look
    // at the time zone each time. Whatever is shown is turned into local time there.
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    bool waitUntil(const QDateTime& until, const std::atomic<bool>& stop) override
    {
        // The stop request is looked at before the time, so it wins even when the moment has
        // already come. The time left is measured afresh each round, so a change of the computer's
        // clock shortens or lengthens the wait.
        for (;;) {
            if (stop)
                return false;
            const qint64 left = until.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
            if (left <= 0)
                return true;
            QThread::msleep(quint64(std::min<qint64>(left, 50)));
        }
    }
};

}  // namespace

SendClock& SystemClock()
{
    static ComputerClock clock;
    return clock;
}

SendPacer::SendPacer(const SendCaps& caps, SendClock& clock) : caps_(caps), clock_(clock)
{
    Query q;
    // The order matters: gate() frees the oldest entries first and handedOver() drops them from
    // the front. Grouping joins rows that several writes left for the same second.
    q.add(u"select SentAt, sum(Recipients) from SendTimes where SentAt > :from group by SentAt order by SentAt"_qs);
    q.bind(u":from"_qs, clock_.now().toSecsSinceEpoch() - kDay);
    for (q.open(); !q.eof(); q.next())
        sent_.emplace_back(q.integer(0), int(q.integer(1)));
}

SendPacer::Gate SendPacer::gate(int recipients) const
{
    const qint64 now = clock_.now().toSecsSinceEpoch();
    // Each full window can only push this later, so the message waits for the slowest of them.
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
        // With a cap of 100, 95 used and 10 recipients, the excess is 5. The loop below adds up
        // the oldest entries until at least 5 are freed, and the wait ends when the last of those
        // leaves the window.
        const qint64 excess = used + recipients - cap;
        if (excess <= 0)
            continue;
        // The oldest recipients leave the window first: wait until enough of them have.
        qint64 freed = 0;
        // This stands when freeing the whole window is not enough, which means the message alone
        // exceeds the cap. It then waits until the window is empty and goes, instead of waiting
        // for ever.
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
    if (latest <= now)
        return {};
    return {dayFull ? Verdict::DayFull : Verdict::Wait, QDateTime::fromSecsSinceEpoch(latest)};
}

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
        // Use can exceed the cap, for instance after the cap was lowered: 75 used under a cap of
        // 60 gives 0, not -15.
        room = std::min(room, std::max<qint64>(0, cap - used));
    }
    return int(room);
}

void SendPacer::handedOver(int recipients)
{
    if (recipients <= 0)
        return;
    const qint64 now = clock_.now().toSecsSinceEpoch();
    // Each list is checked on its own, because after a flush unwritten_ is empty while sent_ may
    // still end with the current second.
    for (auto* list : {&sent_, &unwritten_}) {
        if (!list->empty() && list->back().first == now)
            list->back().second += recipients;
        else
            list->emplace_back(now, recipients);
    }
    // The same boundary as the window test in gate(): an entry exactly one day old no longer
    // counts.
    while (!sent_.empty() && sent_.front().first <= now - kDay)
        sent_.pop_front();
}

void SendPacer::flush(bool force)
{
    // The timer is invalid until the first write, so the first counts are written at once even
    // without force.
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
    // Cleared only after the commit, so a write that throws keeps its counts for the next flush.
    unwritten_.clear();
    sinceWrite_.start();
}

QDateTime CapsAllowAt(const SendCaps& caps, SendClock& clock)
{
    // Returns before a pacer is built, which would read the store for nothing.
    if (!caps.any())
        return {};
    const SendPacer pacer(caps, clock);
    const SendPacer::Gate gate = pacer.gate(1);
    return gate.verdict == SendPacer::Verdict::Now ? QDateTime() : gate.until;
}

QString CapTimeText(const QDateTime& until, const QDateTime& now)
{
    QDateTime shown = until.toLocalTime();
    // Rounds up to the next whole minute: 14:04:20.300 plus 40 seconds less 300 ms is
    // 14:05:00.000. A time already on the minute stays as it is.
    if (shown.time().second() != 0 || shown.time().msec() != 0)
        shown = shown.addSecs(60 - shown.time().second()).addMSecs(-shown.time().msec());
    const QString time = shown.toString(u"HH:mm"_qs);
    // Compared after rounding, so 23:59:30 today is shown as 00:00 with tomorrow's date.
    if (shown.date() == now.toLocalTime().date())
        return time;
    return QString::number(shown.date().month()) + u"月" + QString::number(shown.date().day()) + u"日 " + time;
}

QString CapWaitText(const QDateTime& until, const QDateTime& now)
{
    return u"送信上限のため "_qs + CapTimeText(until, now) + u" まで待機中";
}

}  // namespace yorukana
