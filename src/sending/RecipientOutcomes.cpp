#include "sending/RecipientOutcomes.h"

#include "platform/ByteLock.h"
#include "sending/IssueRecord.h"
#include "sending/SendJournal.h"
#include "store/Store.h"

#include <QStringList>

namespace yorukana {

// HandedOver and HandedOverAgain both show as unknown but differ here: 5 still owes the row its
// changes, 6 does not. SettleClaims chooses between them, so a row gets the changes neither twice
// nor not at all.
bool ChangesPending(int stored)
{
    return stored == int(StoredOutcome::NotTried) || stored == int(StoredOutcome::HandedOver);
}

RecipientState StateOf(qint64 stored)
{
    // The range is checked on the full 64-bit value before the cast. Cut to an int first,
    // 4294967298 (2^32 + 2) would become 2 and read as accepted.
    if (stored < int(StoredOutcome::NotTried) || stored > int(StoredOutcome::HandedOverAgain))
        return RecipientState::Unknown;
    switch (StoredOutcome(stored)) {
    case StoredOutcome::NotTried: return RecipientState::Untried;
    case StoredOutcome::Accepted: return RecipientState::Accepted;
    case StoredOutcome::Refused: return RecipientState::Refused;
    case StoredOutcome::Failed: return RecipientState::Failed;
    case StoredOutcome::Unknown:
    case StoredOutcome::HandedOver:
    case StoredOutcome::HandedOverAgain: break;
    }
    return RecipientState::Unknown;
}

namespace {

struct StateNameRow {
    RecipientState state;
    const char16_t* name;
};
// One table serves both directions, so a name StateName gives is one StateFromName reads back.
constexpr StateNameRow kStateNames[] = {
    {RecipientState::Accepted, u"accepted"}, {RecipientState::Refused, u"refused"},
    {RecipientState::Failed, u"failed"},     {RecipientState::Unknown, u"unknown"},
    {RecipientState::Untried, u"untried"},
};

}  // namespace

QString StateName(RecipientState state)
{
    for (const StateNameRow& row : kStateNames)
        if (row.state == state)
            return QString::fromUtf16(row.name);
    return {};
}

std::optional<RecipientState> StateFromName(const QString& name)
{
    for (const StateNameRow& row : kStateNames)
        if (name.compare(QString::fromUtf16(row.name), Qt::CaseInsensitive) == 0)
            return row.state;
    return std::nullopt;
}

// The SQL side of StateOf. Unknown is written as "none of the others", so 1, 5, 6 and a stray 9
// all match it. The column goes into the statement text as it stands and must be a name from the
// code, not input.
QString StatesCondition(const std::vector<RecipientState>& states, const QString& column)
{
    // A NULL reads as 0, as the integer reader gives it.
    const QString value = u"ifnull(" + column + u", 0)";
    QStringList parts;
    for (RecipientState state : states) {
        switch (state) {
        case RecipientState::Untried: parts << value + u" = 0"; break;
        case RecipientState::Accepted: parts << value + u" = 2"; break;
        case RecipientState::Refused: parts << value + u" = 3"; break;
        case RecipientState::Failed: parts << value + u" = 4"; break;
        case RecipientState::Unknown: parts << value + u" not in (0, 2, 3, 4)"; break;
        }
    }
    // The parentheses keep the "or" terms together when a caller puts the condition after "and".
    // An empty list gives 0, which is false for every row, so no states means no rows rather than
    // all of them.
    return parts.isEmpty() ? u"0"_qs : u"(" + parts.join(u" or ") + u')';
}

// Each state's bit is its position in RecipientState: untried and failed give 1 + 8 = 9. The mask
// is kept in the store, so reordering the enum would change the meaning of claims already written.
int StatesMask(const std::vector<RecipientState>& states)
{
    int mask = 0;
    for (RecipientState state : states)
        mask |= 1 << int(state);
    return mask;
}

std::vector<RecipientState> StatesOfMask(int mask)
{
    // The result follows the order of this list, not that of the vector the mask came from. Bits
    // that belong to no state are ignored.
    std::vector<RecipientState> states;
    for (RecipientState state : {RecipientState::Untried, RecipientState::Accepted, RecipientState::Refused,
                                 RecipientState::Failed, RecipientState::Unknown})
        if (mask & (1 << int(state)))
            states.push_back(state);
    return states;
}

QString SendLockPath()
{
    return StorePath() + u"-sending";
}

namespace {

struct Claim {
    qint64 first, last;
    int states;
};

// Handed over and never recorded: maybe sent. The changes stay pending for the rows that
// had them pending.
void SettleAsHandedOver(int magIdx, int magCnt, const Claim& claim, std::optional<qint64> row = std::nullopt)
{
    Query settle;
    settle.add(u"update MagHist set SendComplete = case when ifnull(SendComplete, 0) in (0, 5) then 5 else 6 end"_qs);
    settle.add(u"where MagIdx = :mag and MagCnt = :cnt and rowid between :first and :last and "
               + StatesCondition(StatesOfMask(claim.states), u"SendComplete"_qs));
    settle.bind(u":mag"_qs, magIdx);
    settle.bind(u":cnt"_qs, magCnt);
    settle.bind(u":first"_qs, row.value_or(claim.first));
    settle.bind(u":last"_qs, row.value_or(claim.last));
    settle.execute();
}

// The journal's answer for one claimed row: its outcome written as the batch's recording
// would have, with the issue's changes when the row is tried now for the first time.
void SettleAnswered(int magIdx, int magCnt, const Claim& claim, qint64 row, int value,
                    const std::optional<PostSendUpdate>& changes)
{
    Query current;
    current.add(u"select ifnull(SendComplete, 0) from MagHist where MagIdx = :mag and MagCnt = :cnt and rowid = :row and "
                + StatesCondition(StatesOfMask(claim.states), u"SendComplete"_qs));
    current.bind(u":mag"_qs, magIdx);
    current.bind(u":cnt"_qs, magCnt);
    current.bind(u":row"_qs, row);
    current.open();
    if (current.eof())
        return;
    const qint64 previous = current.integer(0);
    current.close();
    if (previous == value)
        return;  // never went out: as it was
    Query set;
    set.add(u"update MagHist set SendComplete = :value where MagIdx = :mag and MagCnt = :cnt and rowid = :row"_qs);
    set.bind(u":value"_qs, value);
    set.bind(u":mag"_qs, magIdx);
    set.bind(u":cnt"_qs, magCnt);
    set.bind(u":row"_qs, row);
    set.execute();
    const bool tried = value >= int(StoredOutcome::Unknown) && value <= int(StoredOutcome::Failed);
    if (tried && changes && ChangesPending(int(previous)))
        changes->apply(magIdx, magCnt, row, row);
}

std::optional<PostSendUpdate> IssueChanges(int magIdx, int magCnt)
{
    Query q;
    q.add(u"select UpdateSQL from MagInfo where MagIdx = :mag and MagCnt = :cnt"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":cnt"_qs, magCnt);
    q.open();
    return q.eof() ? std::nullopt : PostSendUpdate::parse(q.text(0));
}

}  // namespace

void SettleClaims(int magIdx, int magCnt)
{
    std::vector<Claim> claims;
    {
        Query q;
        q.add(u"select FirstRow, LastRow, States from MagSendClaim where MagIdx = :mag and MagCnt = :cnt"_qs);
        q.bind(u":mag"_qs, magIdx);
        q.bind(u":cnt"_qs, magCnt);
        for (q.open(); !q.eof(); q.next())
            claims.push_back({q.integer(0), q.integer(1), int(q.integer(2))});
    }
    if (claims.empty()) {
        RemoveSendJournal(magCnt);
        return;
    }
    // What the killed run noted message by message, when it can be trusted: then only the
    // messages that were out are unknown, and the rows it never reached stay as they were.
    ClaimRanges ranges;
    for (const Claim& claim : claims)
        ranges.emplace_back(claim.first, claim.last);
    std::optional<JournalVerdicts> journal = ReadSendJournal(magCnt, ranges);
    const std::optional<PostSendUpdate> changes = journal ? IssueChanges(magIdx, magCnt) : std::nullopt;
    if (!changes)
        journal.reset();  // changes that cannot be applied stay pending on handed-over rows
    Transaction transaction;
    for (const Claim& claim : claims) {
        if (!journal) {
            SettleAsHandedOver(magIdx, magCnt, claim);
            continue;
        }
        for (const auto& [row, value] : journal->answered)
            if (row >= claim.first && row <= claim.last)
                SettleAnswered(magIdx, magCnt, claim, row, value, changes);
        for (const qint64 row : journal->handedOver)
            if (row >= claim.first && row <= claim.last)
                SettleAsHandedOver(magIdx, magCnt, claim, row);
    }
    Query drop;
    drop.add(u"delete from MagSendClaim where MagIdx = :mag and MagCnt = :cnt"_qs);
    drop.bind(u":mag"_qs, magIdx);
    drop.bind(u":cnt"_qs, magCnt);
    drop.execute();
    transaction.commit();
    RemoveSendJournal(magCnt);
}

void SettleAbandonedClaims(int magIdx, int magCnt)
{
    if (SelectInteger(u"select count(*) from MagSendClaim where MagCnt = ?"_qs, magCnt) == 0)
        return;
    // The lock shows whether a send is still running. When it is not obtained the claims stay, and
    // the caller reads the rows as they are. SettleClaims reads the claims again under the lock,
    // so ranges recorded since the check above are not settled by mistake.
    const ByteLock lock(SendLockPath(), magCnt);
    if (lock.held())
        SettleClaims(magIdx, magCnt);
}

RecipientCounts CountRecipients(int magIdx, int magCnt)
{
    Query q;
    q.add(u"select ifnull(H.SendComplete, 0), U.Sleep, count(*)"_qs);
    q.add(u"from MagHist H join MagUser U on U.MagIdx = H.MagIdx and U.UserIdx = H.MagUser"_qs);
    q.add(u"where H.MagIdx = :mag and H.MagCnt = :cnt"_qs);
    q.add(u"group by ifnull(H.SendComplete, 0), U.Sleep"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":cnt"_qs, magCnt);
    RecipientCounts counts;
    for (q.open(); !q.eof(); q.next()) {
        const RecipientState state = StateOf(q.integer(0));
        const qint64 n = q.integer(2);
        // Accepted is tested before the pause, so a member paused after getting the issue still
        // counts as accepted. Several groups can fall into one state (1, 5 and 6 are all unknown),
        // hence the adding up.
        if (state == RecipientState::Accepted) {
            counts.accepted += n;
            continue;
        }
        if (q.integer(1) != 0) {
            counts.paused += n;
            continue;
        }
        switch (state) {
        case RecipientState::Untried: counts.untried += n; break;
        case RecipientState::Refused: counts.refused += n; break;
        case RecipientState::Failed: counts.failed += n; break;
        case RecipientState::Unknown: counts.unknown += n; break;
        case RecipientState::Accepted: break;
        }
    }
    return counts;
}

std::vector<RecipientState> ResumeStates(const ResumeChoice& choice)
{
    std::vector<RecipientState> states{RecipientState::Untried, RecipientState::Failed};
    if (choice.includeUnknown)
        states.push_back(RecipientState::Unknown);
    if (choice.includeRefused)
        states.push_back(RecipientState::Refused);
    return states;
}

// Must follow the same choice as ResumeStates. With 10 untried, 2 failed and 3 unknown, including
// the unknown gives 15; paused members are left out.
qint64 ResumeCount(const RecipientCounts& counts, const ResumeChoice& choice)
{
    return counts.untried + counts.failed + (choice.includeUnknown ? counts.unknown : 0)
           + (choice.includeRefused ? counts.refused : 0);
}

std::optional<ResumeIssue> ReadResumeIssue(int magCnt)
{
    Query q;
    q.add(u"select MagIdx, Title from MagInfo where MagCnt = :cnt"_qs);
    q.bind(u":cnt"_qs, magCnt);
    q.open();
    if (q.eof())
        return std::nullopt;
    ResumeIssue issue;
    issue.magIdx = int(q.integer(0));
    issue.magCnt = magCnt;
    issue.title = q.text(1);
    // The read ends before settling, which may write in a transaction of its own. The counts come
    // after it, so claimed rows are not counted as untried.
    q.close();
    SettleAbandonedClaims(issue.magIdx, magCnt);
    issue.counts = CountRecipients(issue.magIdx, magCnt);
    return issue;
}

void ForEachRecipientIn(int magIdx, int magCnt, RecipientState state, const std::function<void(const StateRow&)>& visit)
{
    SettleAbandonedClaims(magIdx, magCnt);
    Query q;
    q.add(u"select U.UserIdx, U.UserName, U.UserAdrs"_qs);
    q.add(u"from MagHist H join MagUser U on U.MagIdx = H.MagIdx and U.UserIdx = H.MagUser"_qs);
    q.add(u"where H.MagIdx = :mag and H.MagCnt = :cnt and " + StatesCondition({state}, u"H.SendComplete"_qs));
    q.add(u"order by H.rowid"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":cnt"_qs, magCnt);
    // One row object is reused for all calls, so visit must copy what it wants to keep. Paused
    // members are visited too, unlike in the counts by state.
    StateRow row;
    for (q.open(); !q.eof(); q.next()) {
        row.userIdx = int(q.integer(0));
        row.name = q.text(1);
        row.address = q.text(2);
        visit(row);
    }
}

std::vector<UnfinishedIssue> UnfinishedIssues()
{
    // A send tries the rows in row order and a stopped one leaves the rest untried, so an
    // issue with untried rows has its last row untried: one look through the index per
    // issue finds the candidates without reading every recipient row of the history.
    // Ranges a killed send left are settled first (they hold its last rows, still untried).
    {
        std::vector<std::pair<int, int>> claimed;
        Query c;
        c.add(u"select distinct MagIdx, MagCnt from MagSendClaim"_qs);
        for (c.open(); !c.eof(); c.next())
            claimed.emplace_back(int(c.integer(0)), int(c.integer(1)));
        // The pairs are collected and the query closed first, because settling deletes from the
        // table it reads.
        c.close();
        for (const auto& [magIdx, magCnt] : claimed)
            SettleAbandonedClaims(magIdx, magCnt);
    }
    Query q;
    q.add(u"select I.MagIdx, I.MagCnt, M.MagName from MagInfo I join Magzine M on M.MagIdx = I.MagIdx"_qs);
    q.add(u"where (select ifnull(H.SendComplete, 0) from MagHist H where H.MagIdx = I.MagIdx and H.MagCnt = I.MagCnt"_qs);
    // An issue without recipient rows yields NULL here, which does not equal 0, so it is no
    // candidate.
    q.add(u"order by H.rowid desc limit 1) = 0"_qs);
    q.add(u"order by I.MagCnt"_qs);
    std::vector<UnfinishedIssue> candidates;
    for (q.open(); !q.eof(); q.next())
        candidates.push_back({int(q.integer(0)), int(q.integer(1)), q.text(2), 0});
    q.close();
    std::vector<UnfinishedIssue> issues;
    for (UnfinishedIssue& issue : candidates) {
        issue.untried = CountRecipients(issue.magIdx, issue.magCnt).untried;
        // A candidate may have nothing left to send, when its untried rows belong to members now
        // paused or gone.
        if (issue.untried > 0)
            issues.push_back(issue);
    }
    return issues;
}

QString ResumeCommand(int magCnt)
{
    return u"yorukana-cli send --resume "_qs + QString::number(magCnt);
}

QString UnfinishedIssuesNotice(const std::vector<UnfinishedIssue>& issues)
{
    if (issues.empty())
        return {};
    QStringList parts;
    for (const UnfinishedIssue& issue : issues)
        parts << issue.magazine + u" 発行番号 " + QString::number(issue.magCnt) + u" (未送信 "
                     + QString::number(issue.untried) + u" 人)";
    // The command names the first issue only, which is the lowest issue number in a list from
    // UnfinishedIssues.
    return u"送信が終わっていない発行があります: "_qs + parts.join(u"、") + u"。「履歴」の「未送信分を送信...」か "
           + ResumeCommand(issues.front().magCnt) + u" で送信できます。";
}

}  // namespace yorukana
