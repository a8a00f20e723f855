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

class SendPacer {
public:
    // Reads the recipients sent within the last day. Throws StoreError.
    SendPacer(const SendCaps& caps, SendClock& clock);

    enum class Verdict { Now, Wait, DayFull };
    struct Gate {
        Verdict verdict = Verdict::Now;
        QDateTime until;  // when the message may go, for Wait and DayFull
    };
    // Whether a message to `recipients` addresses may go now. It waits for the day's cap
    // (DayFull) when that cap alone or with another keeps it back past now.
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
    SendClock& clock() const { return clock_; }

private:
    SendCaps caps_;
    SendClock& clock_;
    // Seconds since the epoch and recipients, in time order; one entry per second.
    std::deque<std::pair<qint64, int>> sent_;
    std::deque<std::pair<qint64, int>> unwritten_;
    QElapsedTimer sinceWrite_;
};

// When the stored caps let one recipient go, for `send --resume --when-allowed`: an
// invalid time for now.
QDateTime CapsAllowAt(const SendCaps& caps, SendClock& clock);

// "送信上限のため 14:05 まで待機中" (with the date when it is not today's).
QString CapWaitText(const QDateTime& until, const QDateTime& now);

// The moment as the messages show it: "14:05", or "12月17日 14:05" on another day. A time
// within a minute is shown as the minute after, so it is never early.
QString CapTimeText(const QDateTime& until, const QDateTime& now);

}  // namespace yorukana
