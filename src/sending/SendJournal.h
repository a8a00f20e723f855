#pragma once
// What became of each message of a send, written down the moment it is known, beside the
// store. A batch's rows are claimed in the store before any of its messages leave and
// recorded there when the batch is done; in between, this journal says, message by message,
// which rows went out and what the server answered. So a send killed midway leaves unknown
// only the messages that were out at that moment, at most one per connection (in group
// sending, that message's recipients), and not its whole batch.
//
// The journal is written without waiting for the disk: a killed process leaves it whole in
// the system's cache, but a power cut may not. Its head names the boot it was written on,
// and a journal of an earlier boot is not trusted: the claimed rows are then taken as
// handed over (unknown), as if there were no journal. Claims themselves are committed to
// the disk before their messages go (store/Store.h, DurableCommits), so a power cut never
// rolls back a claim whose messages went out.
//
// Each batch begins with a line naming its claimed ranges, written before the claim is
// committed. When the claims found in the store are those of the journal's last batch, or
// of the one before when the last claim's commit never happened, the lines after that
// batch's line tell its rows; anything else (a journal of another send, none at all) is
// not trusted.

#include "sending/SendBatches.h"

#include <QString>

#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace yorukana {

// The journal file, beside the store.
QString SendJournalPath(int magCnt);

// A row of a claimed batch, as the journal names it.
struct JournalRow {
    qint64 rowid = 0;
    int previous = 0;  // SendComplete before the run claimed the row
};

// Row ranges as MagSendClaim holds them: first and last row, in row order.
using ClaimRanges = std::vector<std::pair<qint64, qint64>>;

// The journal a run writes while it holds the send lock. Each connection notes its
// messages through a Writer of its own; the journal's lines never mix. Throws FileError with
// the system's reason.
class SendJournal {
public:
    // Starts the journal afresh (readable by the user alone).
    explicit SendJournal(int magCnt);
    ~SendJournal();
    SendJournal(const SendJournal&) = delete;
    SendJournal& operator=(const SendJournal&) = delete;

    // The ranges of the batch about to be claimed, before the claim is committed.
    void beginBatch(const ClaimRanges& ranges);
    // The run recorded everything in the store: the journal has nothing more to say.
    void remove() noexcept;

    // What one connection notes, one message after the other. The answer to a message goes
    // out with the next message's hand-over, in one write, or with flush() when no message
    // follows at once: until then a killed run takes that message for one still out, which
    // it was a moment before, so at most one message per connection is ever unknown.
    class Writer {
    public:
        explicit Writer(SendJournal& journal) : journal_(journal) {}
        ~Writer() { flush(); }
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        // Before a message leaves: the rows it goes to. When this throws the message must
        // not go; it also throws once an earlier line could not be written.
        void handedOver(const std::vector<JournalRow>& rows);
        // As the verdict comes: each row's outcome (rows past the end of `outcomes` failed,
        // as the run takes them). released(): the message never went out, the rows are as
        // before. A failure to write is kept for the next handedOver(): the rows are then
        // unknown after a crash, which sends nobody twice.
        void answered(const std::vector<JournalRow>& rows, const QList<RowOutcome>& outcomes) noexcept;
        void released(const std::vector<JournalRow>& rows) noexcept;
        // Writes the answer still held, if any.
        void flush() noexcept;

    private:
        void answer(const std::vector<JournalRow>& rows, const QList<RowOutcome>* outcomes) noexcept;

        SendJournal& journal_;
        QByteArray pending_;  // the last answer, not written yet
    };

private:
    void append(const QByteArray& lines);
    void appendKeepingProblem(const QByteArray& lines) noexcept;

    std::mutex mutex_;
    QString path_;
    int fd_ = -1;
    QString problem_;  // why a line could not be written
};

// What a trusted journal says of the claimed rows.
struct JournalVerdicts {
    std::unordered_map<qint64, int> answered;  // row: the value to store (its outcome, or as before)
    std::unordered_set<qint64> handedOver;     // went out without an answer: unknown
};

// The journal read against the claims found in the store; nullopt when it cannot be
// trusted for them (missing, unreadable, of another boot, of other claims).
std::optional<JournalVerdicts> ReadSendJournal(int magCnt, ClaimRanges claims);

// Drops the journal file, if any; never throws.
void RemoveSendJournal(int magCnt) noexcept;

}  // namespace yorukana
