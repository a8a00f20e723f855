#pragma once
// Recording an issue before any mail leaves, and the changes made to its recipients once
// its sending has ended.

#include "sending/Conditions.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>

namespace yorukana {

// The seven post-send choices in check box order: flag 1-3 on, counter 1-2 up by one,
// date 1-2 set to the recording day.
using PostSendChoices = std::array<bool, 7>;

// "set flg1 = 1,Count2 = Count2 + 1,UserDate1 = "20240405"" and so on; empty for none.
QString BuildUpdateClause(const PostSendChoices& choices, const QDate& day);

struct IssueToRecord {
    int magIdx = -1;
    TargetCondition target;
    qint64 count = 0;          // CountTargets of the clause
    QString subject;
    QString body;              // as typed; stored escaped
    PostSendChoices choices{};
};

// Writes the MagInfo row and one MagHist row per member the clause selects, in one
// transaction, stamped with now. Returns the new issue number, or 0 when a statement
// failed or cancel was set meanwhile, and nothing was recorded.
int RecordIssue(const IssueToRecord& issue, const QDateTime& now = QDateTime::currentDateTime(),
                const CancelFlag* cancel = nullptr);

// Marks every recipient row of the issue complete and applies the stored update clause
// to every member with a row, in one transaction. False when a statement failed (nothing
// changed) or the clause is not one BuildUpdateClause writes. A counter already at the
// largest 32-bit number stays there.
bool ApplyPostSendUpdates(int magIdx, int magCnt, const QString& updateClause);

}  // namespace yorukana
