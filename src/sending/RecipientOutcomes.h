#pragma once
// What became of each recipient of an issue. MagHist.SendComplete holds it: 0 while the
// row was never tried, any other value once it was. The server's reply text goes to the
// send error log.
//
// Before a batch of messages goes out its rows are handed over: their ranges are written
// to MagSendClaim and committed. The replies turn them into accepted, refused or failed at
// the end of the batch, when the ranges go. Ranges a crash left behind are settled from the
// send's journal (sending/SendJournal.h): each row as its answer was noted, "handed over"
// (unknown: maybe sent) for a message that was out, as it was for one never sent; without a
// journal to trust, every row of the ranges is handed over. A resumed send goes to the rows
// not yet accepted, and to the unknown or refused ones only when the publisher includes them.

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace yorukana {

// The stored values. A row carries "post-send changes applied" in its value: every tried
// row gets the issue's changes once, whichever run tried it.
enum class StoredOutcome : int {
    NotTried = 0,         // never tried (changes not applied)
    Unknown = 1,          // tried, no verdict: maybe sent. Also what the end of a send marked
                          // every row with before outcomes were kept (changes applied)
    Accepted = 2,         // the server took the message for this address (250 after the dot)
    Refused = 3,          // 5xx, or an address that cannot be sent to
    Failed = 4,           // 4xx, or the connection lost before the message went out whole
    HandedOver = 5,       // in a batch a crash cut off (changes not applied yet): unknown
    HandedOverAgain = 6,  // the same for a row tried before (changes applied)
};

// Whether the post-send changes of the issue still have to be applied to a row in this
// state once it is tried.
bool ChangesPending(int stored);

// How a publisher sees the rows.
enum class RecipientState { Untried, Accepted, Refused, Failed, Unknown };

// Any value but the ones above reads as unknown: nobody can say whether it was sent. The
// store keeps no other value out of the column, so the value is taken whole, never cut.
RecipientState StateOf(qint64 stored);

// "accepted", "refused", "failed", "unknown", "untried" for the command line.
QString StateName(RecipientState state);
std::optional<RecipientState> StateFromName(const QString& name);

// SQL that is true for the rows of column (MagHist.SendComplete) in any of the states.
QString StatesCondition(const std::vector<RecipientState>& states, const QString& column);

// The states as the bits MagSendClaim.States holds, and back.
int StatesMask(const std::vector<RecipientState>& states);
std::vector<RecipientState> StatesOfMask(int mask);

// A send hands over a batch by writing its row ranges to MagSendClaim, and records the
// outcomes (deleting the ranges) when the batch is done. Ranges left by a send that ended
// without recording them (killed, a power cut, a full disk) are settled here, from its
// journal when it can be trusted, with the post-send changes of the rows tried; the journal
// goes with them. Only while no send holds the issue's lock; a send in progress keeps its
// ranges. Every reader of outcomes settles first. SettleClaims assumes the caller holds the
// lock.
void SettleClaims(int magIdx, int magCnt);
void SettleAbandonedClaims(int magIdx, int magCnt);

// The lock file beside the store: one byte per issue number, held while a run sends it.
QString SendLockPath();

// The rows of an issue whose member still exists, by state. Rows of members paused now are
// counted apart (except the accepted ones): a resumed send passes them over.
struct RecipientCounts {
    qint64 untried = 0;
    qint64 accepted = 0;
    qint64 refused = 0;
    qint64 failed = 0;
    qint64 unknown = 0;
    qint64 paused = 0;
    qint64 total() const { return untried + accepted + refused + failed + unknown + paused; }
};
RecipientCounts CountRecipients(int magIdx, int magCnt);

// What a resumed send includes besides the untried and failed rows.
struct ResumeChoice {
    bool includeUnknown = false;
    bool includeRefused = false;
};

// The states a resumed send goes to.
std::vector<RecipientState> ResumeStates(const ResumeChoice& choice);

// The members a resumed send goes to.
qint64 ResumeCount(const RecipientCounts& counts, const ResumeChoice& choice);

// An issue to resume and where its recipients stand.
struct ResumeIssue {
    int magIdx = 0;
    int magCnt = 0;
    QString title;
    RecipientCounts counts;
};
// nullopt when there is no such issue.
std::optional<ResumeIssue> ReadResumeIssue(int magCnt);

// The recipients of an issue in one state whose member still exists, in row order.
struct StateRow {
    int userIdx = 0;
    QString name;
    QString address;
};
void ForEachRecipientIn(int magIdx, int magCnt, RecipientState state, const std::function<void(const StateRow&)>& visit);

// Issues whose send ended before every recipient was tried, with the untried rows a
// resumed send would go to.
struct UnfinishedIssue {
    int magIdx = 0;
    int magCnt = 0;
    QString magazine;
    qint64 untried = 0;
};
std::vector<UnfinishedIssue> UnfinishedIssues();

// The status bar's one line about them; empty for none.
QString UnfinishedIssuesNotice(const std::vector<UnfinishedIssue>& issues);

// The command that finishes an issue.
QString ResumeCommand(int magCnt);

}  // namespace yorukana
