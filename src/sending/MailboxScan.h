#pragma once
// The mailbox scan: what comes back to a magazine's address, read over POP3 and turned
// into pauses. A hard bounce of a member counts against them (once per issue: the same
// issue bounced twice, or refused by the send and bounced, is one); a member whose count
// reaches the account's bounce limit is paused. A 5xx refusal the send itself recorded
// counts the same way. A request to stop ("unsubscribe TOKEN" with a valid token, or
// "unsubscribe" / "配信停止" from a member's own address to the magazine's address) pauses
// the member and puts the address on the suppression list.
//
// Several magazines may share one mailbox: a message is tied to its magazine by what it
// returns (the original's List-Id, which carries this store's id, and its Message-ID,
// which carries the magazine and issue numbers), or by a request's token. A scan is for
// one magazine; what belongs to another, or to none, is listed and left in the mailbox.
//
// Reading removes nothing. Applying writes the pauses, the counts and the handled
// messages' UIDLs in one transaction, writes the log, and only then removes those
// messages from the mailbox. A message whose UIDL is remembered is never counted again:
// a crash between the commit and the removal leaves it to be removed by the next scan.
//
// One message that cannot be taken whole (a line past 1 MB) never stops a scan: it is read
// to its end, listed as unreadable and left in the mailbox, and the read remembers its UIDL
// (table UnreadableMail), so later reads list it from its header (TOP) without
// downloading it again, until the server no longer keeps it. That memory is all a read
// writes. Automatic replies (vacation notices, "自動応答") are never taken for a request to
// stop; a delivery report is a bounce whatever its Auto-Submitted says.

#include "mail/ProtocolLog.h"
#include "sending/ScanAccount.h"

#include <QList>
#include <QString>

#include <functional>

namespace yorukana {

enum class ScanVerdict {
    Bounce,         // a hard bounce of a member of this magazine: counted
    BouncePause,    // the same, and the member reaches the limit: paused
    Refusal,        // a 5xx refusal the send recorded: counted (no message)
    RefusalPause,   // the same, and the member reaches the limit: paused
    Unsubscribe,    // a request to stop: paused, the address suppressed
    OtherMagazine,  // belongs to another magazine of this store: left for its scan
    Untied,         // nothing ties it to a magazine of this store: left alone
    Ignored,        // for this magazine but asks nothing (a delay report, a plain mail): left alone
    Unreadable,     // the reader refused it (detail says why): left alone
    Handled,        // applied by an earlier scan whose removal did not happen: removed now
};

// The verdict as the list shows it ("返送", "配信停止の依頼", ...), and as the command line's
// TSV/CSV names it ("bounce", "unsubscribe", ...).
QString VerdictText(ScanVerdict verdict);
QString VerdictName(ScanVerdict verdict);

// True for the verdicts that change the store or the mailbox when applied.
bool Acts(ScanVerdict verdict);

struct ScanItem {
    QString uid;  // the message's UIDL; empty for a refusal the send recorded
    ScanVerdict verdict = ScanVerdict::Ignored;
    int magCnt = 0;   // the issue, 0 when not known
    int userIdx = 0;  // the member, 0 when none
    QString address;  // the member's or the bounced address
    QString sender;   // the returned mail's From address
    QString subject;  // decoded
    int bounces = 0;  // the member's count once applied (bounces and refusals)
    QString detail;   // one line: the status and the remote server's words, or why it is left alone
    QString status;   // a bounce's status ("5.1.1"), as its row keeps it
};

struct ScanPlan {
    int magIdx = 0;
    QList<ScanItem> items;  // in mailbox order, then the send's refusals
    bool stopped = false;   // the read was stopped: only the items read so far
};

// How a long read reports and is stopped. `step` gets the messages read and the total;
// `stopRequested` is polled between messages.
struct ScanProgress {
    std::function<void(int done, int total)> step;
    std::function<bool()> stopRequested;
};

// Reads the mailbox in one session and decides what each message would do; nothing is
// removed and nothing stored but the memory of the messages it could not read. Throws MailError when the mailbox cannot be read, StoreError
// when the store cannot, Error when the magazine is gone or the account is not set.
ScanPlan ReadMailbox(int magIdx, const ScanAccount& account, const ScanProgress& progress = {},
                     const ProtocolLog& log = {});

struct ScanResult {
    int counted = 0;       // bounces and refusals counted
    int paused = 0;        // members paused by bounces
    int unsubscribed = 0;  // members paused and suppressed by a request
    int removed = 0;       // messages removed from the mailbox
    QString logPath;       // the scan log, beside the send error logs
};

// The one line that says what an apply did, with the log's path.
QString ScanResultLine(const ScanResult& result);

// Applies the plan's acting items in one transaction and writes the log; then removes the
// handled messages in a session of its own. A failure of the removal is reported as
// MailError after the commit: the UIDLs are remembered, so nothing is counted twice.
ScanResult ApplyScan(const ScanPlan& plan, const ScanAccount& account, const ProtocolLog& log = {});

}  // namespace yorukana
