#pragma once
// Recording an issue before any mail leaves, and the changes made to its recipients as
// they are tried.

#include "sending/Conditions.h"
#include "sending/HtmlIssue.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace yorukana {

class Query;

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
    std::optional<IssueHtml> html;  // set: sent as text and HTML, this template recorded with it
};

// Writes the MagInfo row, its HTML part's template when it has one, and one MagHist row
// per member the clause selects, in one transaction, stamped with now, and returns the new issue number. Throws StoreError with
// the store's reason (ConditionCancelled when cancel was set meanwhile); nothing is then
// recorded.
int RecordIssue(const IssueToRecord& issue, const QDateTime& now = QDateTime::currentDateTime(),
                const CancelFlag* cancel = nullptr);

// The changes an issue makes to its recipients once they were tried, read from its stored
// update clause. A counter already at the largest 32-bit number stays there.
class PostSendUpdate {
public:
    // nullopt when the clause is not one BuildUpdateClause writes: such a clause is never run.
    static std::optional<PostSendUpdate> parse(const QString& updateClause);
    bool empty() const { return set_.isEmpty(); }
    // Changes the members of the issue's recipient rows whose rowid lies in [firstRow,
    // lastRow], on the caller's transaction. Throws StoreError.
    void apply(int magIdx, int magCnt, qint64 firstRow, qint64 lastRow) const;

private:
    QString set_;                                        // the assignments as run
    std::vector<std::pair<QString, QString>> dates_;     // parameter, "yyyymmdd"
    mutable std::shared_ptr<Query> query_;               // prepared once per run
};

}  // namespace yorukana
