#pragma once
// The recipient rows a send goes through, batch by batch. For a recorded issue each batch
// is claimed in the store before its messages go out (its row ranges written as handed
// over and committed to the disk), and what became of them is recorded, with the issue's
// post-send changes, in the transaction that claims the next batch. Meanwhile the send's
// journal (sending/SendJournal.h) notes each message as it goes and as it is answered. So a
// killed send leaves unknown only the messages that were out, a power cut at most one
// batch, never a row sent twice unless the publisher asks for it, and no member changed
// twice.

#include "sending/Conditions.h"
#include "sending/IssueRecord.h"
#include "sending/RecipientOutcomes.h"

#include <QString>

#include <memory>
#include <vector>

namespace yorukana {

// One member as the worker reads it.
struct Recipient {
    QString address;  // UserAdrs
    QString name;     // UserName, empty for NULL
    QString url;
    qint64 count1 = 0;
    qint64 count2 = 0;
    QString date1;    // "yyyymmdd" or empty
    QString date2;
    int userIdx = 0;
};

// Whether an address may be sent to.
enum class AddressVerdict {
    Sendable,
    NoAddress,  // IsMailAddress rejects it: passed over without a word, as ever
    NotPlain,   // looks like an address but is no plain mailbox: refused before the wire
};
AddressVerdict CheckRecipientAddress(const QString& address);

// What became of a row in this run.
enum class RowOutcome { NotTried, Accepted, Refused, Failed, Unknown };

// The SendComplete value a row gets for its outcome (NotTried: as it was).
int StoredValueOf(RowOutcome outcome, int previous);

class SendJournal;
class DurableCommits;

struct BatchRow {
    qint64 rowid = 0;
    int previous = 0;  // SendComplete before this run claimed the row
    Recipient member;
    AddressVerdict verdict = AddressVerdict::Sendable;
    RowOutcome outcome = RowOutcome::NotTried;
};

class RecipientBatches {
public:
    virtual ~RecipientBatches() = default;
    // Records what became of the rows handed out last, then hands out the next ones: up
    // to `sendable` rows with a sendable address, and the rows between them that have
    // none (their outcome already set and recorded). Rows handed out and still NotTried
    // when next() is called again are handed out again later. Empty at the end.
    virtual std::vector<BatchRow>& next(int sendable) = 0;
    // Records the rows handed out last; nothing more follows.
    virtual void finish() = 0;
    // Where the run notes each message as it goes and as it is answered; null when nothing
    // is recorded.
    virtual SendJournal* journal() { return nullptr; }
    // The rows still to go after finish(), counted when the run ended early; 0 when there
    // are none or nothing is recorded.
    virtual qint64 remaining() { return 0; }
};

// The rows of a recorded issue whose stored state is one of `states`, in row order, with
// their member; rows of members gone since are passed over, and so are those of members
// paused now when skipPaused. A batch is handed over by writing its row ranges to
// MagSendClaim, one row per run of consecutive rows, so each recipient row is written once,
// with its outcome. A batch whose commit fails is kept whole, to be recorded by finish().
// The caller holds the send lock and settled the claims. Throws StoreError,
// and FileError when the journal cannot be made.
class StoredBatches final : public RecipientBatches {
public:
    StoredBatches(int magIdx, int magCnt, const std::vector<RecipientState>& states, bool skipPaused,
                  PostSendUpdate changes);
    ~StoredBatches() override;

    std::vector<BatchRow>& next(int sendable) override;
    void finish() override;
    SendJournal* journal() override { return journal_.get(); }
    qint64 remaining() override;
    // True once a row this run read was gone when it recorded it: something rewrote the
    // store beside the send (a deletion or a restore by a program that takes no lock).
    bool rowsVanished() const { return vanished_; }

private:
    // Where the reading stands; put back when a batch's commit fails.
    struct Cursor {
        qint64 after = 0;   // the rows up to this one were read
        bool ended = false;
        bool claimed = false;  // ranges of this run are in MagSendClaim
        std::vector<qint64> recordedAhead;  // rows without an address recorded past a batch cut short
    };

    void record();
    std::vector<BatchRow> claim(int sendable);
    void setValue(const std::vector<std::pair<qint64, int>>& values);
    void writeClaims(const std::vector<std::pair<qint64, int>>& rows);
    void dropClaims();
    void applyChanges(const std::vector<qint64>& rows);

    int magIdx_;
    int magCnt_;
    int statesMask_;
    bool skipPaused_;
    std::vector<RecipientState> states_;
    PostSendUpdate changes_;
    std::unique_ptr<DurableCommits> durable_;
    std::unique_ptr<SendJournal> journal_;
    std::unique_ptr<Query> select_;
    std::unique_ptr<Query> set_;
    std::unique_ptr<Query> claim_;
    std::unique_ptr<Query> unclaim_;
    Cursor cursor_;
    bool vanished_ = false;
    std::vector<BatchRow> rows_;
};

// The members a clause selects, for a dry run: nothing is claimed or recorded.
class ConditionBatches final : public RecipientBatches {
public:
    // A cancel flag set stops the reading of the condition (the step budget stops it too).
    explicit ConditionBatches(const TargetClause& clause, const CancelFlag* cancel = nullptr);
    ~ConditionBatches() override;

    std::vector<BatchRow>& next(int sendable) override;
    void finish() override {}
    // True when the clause selects nobody.
    bool empty();

private:
    std::unique_ptr<ConditionQuery> query_;
    bool opened_ = false;
    std::vector<BatchRow> rows_;
};

}  // namespace yorukana
