#pragma once
// The issue history: what was sent, to whom, and the pruning of old issues. Store work
// only; the "履歴" page and the history dialog show the results.

#include "sending/HtmlIssue.h"
#include "history/MemberLines.h"
#include "sending/Conditions.h"

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace yorukana {

// One row of the history list.
struct HistoryRow {
    QString title;      // Title as typed
    int magCnt = 0;     // the row's key
    QString addDate;    // AddDate, the 19-character time stamp
    int sendCnt = 0;    // SendCnt
    QString condition;  // Condition with every CR LF (and lone CR or LF) as one space
};

// Every issue of the magazine, newest first (AddDate descending).
std::vector<HistoryRow> LoadHistory(int magIdx);

// The issue's body, decoded; nullopt when the issue is gone.
std::optional<QString> IssueBody(int magIdx, int magCnt);

struct IssueText {
    QString title;
    QString body;  // decoded
    std::optional<IssueHtml> html;  // the HTML part's template, for an issue sent as text and HTML
};

// Title, decoded body and HTML part of an issue to send again, so that it is made as it
// was; nullopt when the issue is gone.
std::optional<IssueText> IssueForReuse(int magIdx, int magCnt);

// The recipients of an issue whose members still exist, in the store's order. The send
// time and title come from the first recipient row; both are empty when there is none.
struct IssueRecipientList {
    QString addDate;
    QString title;
    MemberLines lines;
};
IssueRecipientList IssueRecipients(int magIdx, int magCnt);

// The members a send condition selects: clause is the text that follows "from MagUser U"
// (it may hold the publisher's free condition, so it runs as ConditionQuery runs it).
MemberLines TargetList(int magIdx, const QString& clause);
// The same for a send page condition, whose member values are bound parameters; stops
// with ConditionCancelled when cancel is set meanwhile.
MemberLines TargetList(int magIdx, const TargetClause& clause, const CancelFlag* cancel = nullptr);

struct DeletedHistory {
    int issues = 0;      // MagInfo rows
    int recipients = 0;  // MagHist rows
};

// The bound the deletion compares AddDate with: the date as "yyyy/mm/dd 23:59:59".
QString HistoryDeletionBound(const QDate& date);

// The question before deleting: "yyyy/mm/dd" and "以前の履歴データを削除します。よろしいですか？".
QString DeleteHistoryQuestion(const QDate& date);

// Removes the magazine's issues sent up to the end of the date, their recipient rows and
// what a send left claimed of them, in one transaction: either all go or none. Under the
// job lock (store/StoreLock.h): refused with StoreBusyError while a send runs.
DeletedHistory DeleteHistoryUpTo(int magIdx, const QDate& date);

}  // namespace yorukana
