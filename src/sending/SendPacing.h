#pragma once
// Keeping a send within the provider's caps (SendCaps of the server settings). Every
// recipient handed to the server is counted in SendTimes with the second it went, whatever
// issue or run sent it, so the caps hold across issues, across the window and the command
// line, and across a restart. Before each message the pacer says whether it may go now,
// after a wait (a minute's or an hour's cap), or not before the day's cap lets it (the run
// then stops, leaving the rest untried for a resumed send).
//
// Time comes from a SendClock, so that tests can show a run spread over days without
// waiting for them.

#include "sending/ServerSettings.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <deque>
#include <utility>

namespace yorukana {

// The time a send goes by, and a wait that a stop request ends at once.
class SendClock {
public:
    virtual ~SendClock() = default;
    virtual QDateTime now() const = 0;
    // Returns at `until`, or earlier, false, once `stop` is set.
    virtual bool waitUntil(const QDateTime& until, const std::atomic<bool>& stop) = 0;
};

// The computer's clock; a wait looks at the stop request every 50 ms.
SendClock& SystemClock();

// ---- The sending hours (SendHours of the server settings), in local time ----

// Whether "送信する時間帯" lets a message go at that moment (always, when not limited).
bool WithinSendingHours(const SendHours& hours, const QDateTime& at);

// The end of the hours `at` lies within: the next moment the local clock shows the end.
// Invalid when the hours are not limited or `at` is outside them.
QDateTime SendingHoursEnd(const SendHours& hours, const QDateTime& at);

// The first moment from `from` on that both rules let a message go: `from` itself when
// they do, else the next start of the hours, or :03 of the hour. A start the local clock
// skips (a change to summer time) is the first moment after the skip.
QDateTime NextSendingMoment(const SendHours& hours, const QDateTime& from);

class SendPacer {
public:
    // Reads the recipients sent within the last day. Throws StoreError.
    SendPacer(const SendCaps& caps, SendClock& clock);
    SendPacer(const SendCaps& caps, const SendHours& hours, SendClock& clock);

    enum class Verdict {
        Now,
        Wait,      // a minute's or an hour's cap, or the minutes around the hour: the run waits
        DayFull,   // the day's cap: the run stops, its rest goes on at `until`
        HoursEnd,  // outside the sending hours: the run stops, its rest goes on at `until`
    };
    enum class Reason { Caps, TopOfHour };
    struct Gate {
        Verdict verdict = Verdict::Now;
        QDateTime until;  // when the message may go, for all but Now
        Reason reason = Reason::Caps;  // what a Wait waits for
    };
    // Whether a message to `recipients` addresses may go now. It waits for the day's cap
    // (DayFull) when that cap alone or with another keeps it back past now, and stops for
    // the hours (HoursEnd) when the message could go only after their end; either way the
    // time is one the hours allow.
    Gate gate(int recipients) const;
    // How many recipients may go now under every cap (INT_MAX with none).
    int roomNow() const;

    // Counts recipients as handed over now.
    void handedOver(int recipients);
    // Writes what was counted since the last write, and drops rows older than a day, in one
    // transaction; unless forced, only once a few seconds have passed since the last write,
    // so a fast send does not pay a commit per batch. A run killed between writes leaves
    // those few seconds uncounted. Throws StoreError.
    void flush(bool force = true);

    const SendCaps& caps() const { return caps_; }
    const SendHours& hours() const { return hours_; }
    SendClock& clock() const { return clock_; }

private:
    // The moment `from` the hours allow, looked up by the local clock only when it leaves
    // the stretch [openFrom_, openUntil_) found open last time: a look at the time zone
    // costs more than the caps' counting, and is asked before every message.
    QDateTime allowedAfter(const QDateTime& from) const;

    SendCaps caps_;
    SendHours hours_;
    SendClock& clock_;
    mutable QDateTime openFrom_;
    mutable QDateTime openUntil_;
    // Seconds since the epoch and recipients, in time order; one entry per second.
    std::deque<std::pair<qint64, int>> sent_;
    std::deque<std::pair<qint64, int>> unwritten_;
    QElapsedTimer sinceWrite_;
};

// When the stored caps let one recipient go, for `send --resume --when-allowed`: an
// invalid time for now.
QDateTime CapsAllowAt(const SendCaps& caps, SendClock& clock);
// The same under the sending hours too.
QDateTime SendingAllowedAt(const SendCaps& caps, const SendHours& hours, SendClock& clock);

// When a send of `recipients` starting at `start` would hand its last recipient over, as
// the caps (with what went within the day before `start`) and the hours let it, were the
// server to take each at once: a low estimate. `paused` says whether the send has to stop
// on the way (the day's cap or the end of the hours). Invalid when it needs more than a
// year. Throws StoreError.
struct FinishEstimate {
    QDateTime finish;
    bool paused = false;
    bool byCaps = false;   // the day's cap stops it on the way
    bool byHours = false;  // the end of the hours stops it on the way
};
FinishEstimate EstimateFinish(qint64 recipients, const SendCaps& caps, const SendHours& hours, const QDateTime& start);

// The confirmation's line for a send that cannot end within the day's hours and caps:
// "送信上限のため、全員に送り終えるのは 1月5日 10:05 ごろの見込みです。…" (naming what
// stops it). Empty for one that ends without a pause.
QString FinishEstimateLine(const FinishEstimate& estimate, const QDateTime& now);

// "毎時 0 分前後を避けるため 14:03 まで待機中".
QString TopOfHourWaitText(const QDateTime& until, const QDateTime& now);

// "送信上限のため 14:05 まで待機中" (with the date when it is not today's).
QString CapWaitText(const QDateTime& until, const QDateTime& now);

// The moment as the messages show it: "14:05", or "12月17日 14:05" on another day. A time
// within a minute is shown as the minute after, so it is never early.
QString CapTimeText(const QDateTime& until, const QDateTime& now);

}  // namespace yorukana
