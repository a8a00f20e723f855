#include "sending/SendBatches.h"

#include "mail/Mailbox.h"
#include "members/AddressText.h"
#include "platform/HeapTop.h"
#include "sending/SendJournal.h"
#include "store/Store.h"

#include <algorithm>

namespace yorukana {
namespace {

const QString kMemberColumns = u"U.UserAdrs,U.UserName,U.url,U.count1,U.count2,U.UserDate1,U.UserDate2,U.UserIdx"_qs;

// The member columns from position first on.
Recipient ReadMember(const Query& q, int first)
{
    Recipient r;
    r.address = q.text(first);
    r.name = q.text(first + 1);
    r.url = q.text(first + 2);
    r.count1 = q.integer(first + 3);
    r.count2 = q.integer(first + 4);
    r.date1 = q.text(first + 5);
    r.date2 = q.text(first + 6);
    r.userIdx = int(q.integer(first + 7));
    return r;
}

// A NULL reads as 0, not tried. No check of the store keeps other values out of the
// column: anything but the send's own codes is unknown, as every reader takes it.
int PreviousValue(qint64 stored)
{
    return stored >= int(StoredOutcome::NotTried) && stored <= int(StoredOutcome::HandedOverAgain)
        ? int(stored)
        : int(StoredOutcome::Unknown);
}

// Rows in row order cut into runs of consecutive row numbers: the rows of one issue were
// inserted by one statement, so a run of consecutive numbers holds no other row and one
// range statement writes it. The run ends where `same` says the next row differs.
template <typename Row, typename Same, typename Write>
void ForEachRun(const std::vector<Row>& rows, Same same, Write write)
{
    size_t start = 0;
    for (size_t i = 1; i <= rows.size(); ++i) {
        if (i < rows.size() && rows[i].first == rows[i - 1].first + 1 && same(rows[i], rows[start]))
            continue;
        if (start < rows.size())
            write(rows[start], rows[i - 1]);
        start = i;
    }
}

}  // namespace

int StoredValueOf(RowOutcome outcome, int previous)
{
    switch (outcome) {
    case RowOutcome::NotTried: return previous;
    case RowOutcome::Accepted: return int(StoredOutcome::Accepted);
    case RowOutcome::Refused: return int(StoredOutcome::Refused);
    case RowOutcome::Failed: return int(StoredOutcome::Failed);
    case RowOutcome::Unknown: return int(StoredOutcome::Unknown);
    }
    return previous;
}

AddressVerdict CheckRecipientAddress(const QString& address)
{
    if (!IsMailAddress(address))
        return AddressVerdict::NoAddress;
    return IsPlainMailbox(address) ? AddressVerdict::Sendable : AddressVerdict::NotPlain;
}

// ---- The rows of a recorded issue ----

StoredBatches::StoredBatches(int magIdx, int magCnt, const std::vector<RecipientState>& states, bool skipPaused,
                             PostSendUpdate changes)
    : magIdx_(magIdx), magCnt_(magCnt), statesMask_(StatesMask(states)), skipPaused_(skipPaused), states_(states),
      changes_(std::move(changes)), durable_(std::make_unique<DurableCommits>()),
      journal_(std::make_unique<SendJournal>(magCnt)), select_(std::make_unique<Query>()),
      set_(std::make_unique<Query>()), claim_(std::make_unique<Query>()), unclaim_(std::make_unique<Query>())
{
    KeepSpareHeapTop();
    // The row number is the last column of the index by issue, so each batch starts with a
    // seek and reads on in order; the cross join keeps the rows the outer loop.
    // Rows of members gone since, and of members paused when they are skipped, are never
    // read: nothing is sent or recorded for them.
    select_->add(u"select H.rowid, H.SendComplete, " + kMemberColumns);
    select_->add(u"from MagHist H cross join MagUser U on U.MagIdx = H.MagIdx and U.UserIdx = H.MagUser"_qs);
    select_->add(u"where H.MagIdx = :mag and H.MagCnt = :cnt and H.rowid > :after and "
                 + StatesCondition(states, u"H.SendComplete"_qs) + (skipPaused ? u" and ifnull(U.Sleep, 0) = 0" : u""));
    select_->add(u"order by H.rowid limit :n"_qs);
    set_->add(u"update MagHist set SendComplete = :value"_qs);
    set_->add(u"where MagIdx = :mag and MagCnt = :cnt and rowid between :first and :last"_qs);
    claim_->add(u"insert into MagSendClaim (MagIdx, MagCnt, FirstRow, LastRow, States)"_qs);
    claim_->add(u"values (:mag, :cnt, :first, :last, :states)"_qs);
    unclaim_->add(u"delete from MagSendClaim where MagIdx = :mag and MagCnt = :cnt"_qs);
}

StoredBatches::~StoredBatches()
{
    // Claims a failed recording left in the store are settled from the journal by whoever
    // reads the issue next; without claims it has nothing to tell.
    if (!cursor_.claimed)
        journal_->remove();
}

std::vector<BatchRow>& StoredBatches::next(int sendable)
{
    const Cursor before = cursor_;
    try {
        Transaction transaction;
        record();
        std::vector<BatchRow> claimed = sendable > 0 ? claim(sendable) : std::vector<BatchRow>{};
        transaction.commit();
        rows_ = std::move(claimed);
    } catch (...) {
        // Nothing of it was kept: the batch before stays handed out, its outcomes with it,
        // for finish() to record.
        cursor_ = before;
        throw;
    }
    return rows_;
}

void StoredBatches::finish()
{
    const Cursor before = cursor_;
    try {
        Transaction transaction;
        record();
        transaction.commit();
    } catch (...) {
        cursor_ = before;
        throw;
    }
    rows_.clear();
}

qint64 StoredBatches::remaining()
{
    if (cursor_.ended)
        return 0;
    Query q;
    q.add(u"select count(*) from MagHist H cross join MagUser U on U.MagIdx = H.MagIdx and U.UserIdx = H.MagUser"_qs);
    q.add(u"where H.MagIdx = :mag and H.MagCnt = :cnt and H.rowid > :after and "
          + StatesCondition(states_, u"H.SendComplete"_qs) + (skipPaused_ ? u" and ifnull(U.Sleep, 0) = 0" : u""));
    q.bind(u":mag"_qs, magIdx_);
    q.bind(u":cnt"_qs, magCnt_);
    q.bind(u":after"_qs, cursor_.after);
    q.open();
    return q.integer(0);
}

void StoredBatches::record()
{
    std::vector<std::pair<qint64, int>> values;
    std::vector<qint64> changed;
    const BatchRow* firstNotTried = nullptr;
    for (const BatchRow& row : rows_) {
        if (row.verdict != AddressVerdict::Sendable) {
            // Recorded when it was claimed; past a cut it must not be taken twice.
            if (firstNotTried)
                cursor_.recordedAhead.push_back(row.rowid);
            continue;
        }
        if (row.outcome == RowOutcome::NotTried) {
            // Never written while handed over: it stays as it was.
            if (!firstNotTried)
                firstNotTried = &row;
            continue;
        }
        values.emplace_back(row.rowid, StoredValueOf(row.outcome, row.previous));
        if (ChangesPending(row.previous))
            changed.push_back(row.rowid);
    }
    dropClaims();
    setValue(values);
    applyChanges(changed);
    if (firstNotTried) {
        // The rows the batch did not reach are read again by the next one.
        cursor_.after = firstNotTried->rowid - 1;
        cursor_.ended = false;
    }
}

std::vector<BatchRow> StoredBatches::claim(int sendable)
{
    std::vector<BatchRow> rows;
    std::vector<std::pair<qint64, int>> handedOver;
    std::vector<std::pair<qint64, int>> refused;
    std::vector<qint64> changed;
    int need = sendable;
    while (need > 0 && !cursor_.ended) {
        select_->bind(u":mag"_qs, magIdx_);
        select_->bind(u":cnt"_qs, magCnt_);
        select_->bind(u":after"_qs, cursor_.after);
        select_->bind(u":n"_qs, need);
        int read = 0;
        const int asked = need;
        for (select_->open(); !select_->eof(); select_->next()) {
            ++read;
            const qint64 rowid = select_->integer(0);
            cursor_.after = rowid;
            std::vector<qint64>& ahead = cursor_.recordedAhead;
            if (const auto found = std::find(ahead.begin(), ahead.end(), rowid); found != ahead.end()) {
                ahead.erase(found);
                continue;
            }
            BatchRow row;
            row.rowid = rowid;
            row.previous = PreviousValue(select_->integer(1));
            row.member = ReadMember(*select_, 2);
            row.verdict = CheckRecipientAddress(row.member.address);
            if (row.verdict == AddressVerdict::Sendable) {
                handedOver.emplace_back(rowid, 0);
                --need;
            } else {
                // Never handed over: nothing can go to it, so it is refused at once.
                row.outcome = RowOutcome::Refused;
                refused.emplace_back(rowid, int(StoredOutcome::Refused));
                if (ChangesPending(row.previous))
                    changed.push_back(rowid);
            }
            rows.push_back(std::move(row));
        }
        select_->close();
        if (read < asked)
            cursor_.ended = true;
    }
    writeClaims(handedOver);
    setValue(refused);
    applyChanges(changed);
    return rows;
}

void StoredBatches::writeClaims(const std::vector<std::pair<qint64, int>>& rows)
{
    ClaimRanges ranges;
    ForEachRun(
        rows, [](const auto&, const auto&) { return true; },
        [&](const auto& first, const auto& last) {
            claim_->bind(u":mag"_qs, magIdx_);
            claim_->bind(u":cnt"_qs, magCnt_);
            claim_->bind(u":first"_qs, first.first);
            claim_->bind(u":last"_qs, last.first);
            claim_->bind(u":states"_qs, statesMask_);
            claim_->execute();
            ranges.emplace_back(first.first, last.first);
            cursor_.claimed = true;
        });
    // Named before the commit: once the claim is there, the journal knows whose it is.
    journal_->beginBatch(ranges);
}

void StoredBatches::dropClaims()
{
    if (!cursor_.claimed)
        return;
    unclaim_->bind(u":mag"_qs, magIdx_);
    unclaim_->bind(u":cnt"_qs, magCnt_);
    unclaim_->execute();
    cursor_.claimed = false;
}

void StoredBatches::setValue(const std::vector<std::pair<qint64, int>>& values)
{
    ForEachRun(
        values, [](const auto& a, const auto& b) { return a.second == b.second; },
        [&](const auto& first, const auto& last) {
            set_->bind(u":value"_qs, first.second);
            set_->bind(u":mag"_qs, magIdx_);
            set_->bind(u":cnt"_qs, magCnt_);
            set_->bind(u":first"_qs, first.first);
            set_->bind(u":last"_qs, last.first);
            // A run holds consecutive rows of the issue only: fewer changed are rows gone.
            if (set_->execute() != last.first - first.first + 1)
                vanished_ = true;
        });
}

void StoredBatches::applyChanges(const std::vector<qint64>& rows)
{
    if (changes_.empty() || rows.empty())
        return;
    std::vector<std::pair<qint64, int>> runs;
    runs.reserve(rows.size());
    for (qint64 row : rows)
        runs.emplace_back(row, 0);
    ForEachRun(
        runs, [](const auto&, const auto&) { return true; },
        [&](const auto& first, const auto& last) { changes_.apply(magIdx_, magCnt_, first.first, last.first); });
}

// ---- The members of a condition, for a dry run ----

ConditionBatches::ConditionBatches(const TargetClause& clause, const CancelFlag* cancel)
    : query_(std::make_unique<ConditionQuery>(u"select " + kMemberColumns + u" from MagUser U", clause, QString(), cancel))
{
}

ConditionBatches::~ConditionBatches() = default;

bool ConditionBatches::empty()
{
    if (!opened_) {
        query_->open();
        opened_ = true;
    }
    return query_->eof();
}

std::vector<BatchRow>& ConditionBatches::next(int sendable)
{
    // Rows a batch cut short did not reach come first again.
    std::vector<BatchRow> carried;
    for (BatchRow& row : rows_)
        if (row.verdict == AddressVerdict::Sendable && row.outcome == RowOutcome::NotTried)
            carried.push_back(std::move(row));
    rows_ = std::move(carried);
    int need = sendable - int(rows_.size());
    empty();
    try {
        for (; need > 0 && !query_->eof(); query_->next()) {
            BatchRow row;
            row.member = ReadMember(query_->query(), 0);
            row.verdict = CheckRecipientAddress(row.member.address);
            if (row.verdict == AddressVerdict::Sendable)
                --need;
            else
                row.outcome = RowOutcome::Refused;
            rows_.push_back(std::move(row));
        }
    } catch (const StoreError& e) {
        query_->rethrow(e);
    }
    return rows_;
}

}  // namespace yorukana
