/*
 * Reads and prunes the record of sent issues, all of it through the store. Rows become plain
 * structs and member lines; the two member lists share one row loop, and a body is fetched by the
 * same query that serves sending an issue again. A target list runs its caller's condition through
 * ConditionQuery, which also handles the store errors. Deletion takes the job lock, then a
 * transaction, and removes dependent rows before the issue rows that select them.
 */
#include "history/History.h"

#include "store/Store.h"
#include "store/StoreLock.h"

namespace yorukana {
namespace {

// CR LF goes first so that it leaves one space: "a\r\nb" becomes "a b", where replacing CR and LF
// singly would leave two.
QString OneLine(QString text)
{
    text.replace(u"\r\n"_qs, u" "_qs);
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// Expects an opened query and starts at its current row, so a caller may look at the first row
// beforehand without losing it.
void ReadMemberLines(Query& q, MemberLines& lines)
{
    const int name = q.fieldIndex(u"UserName"_qs);
    const int address = q.fieldIndex(u"UserAdrs"_qs);
    for (; !q.eof(); q.next())
        lines.append(q.text(name), q.text(address));
}

}  // namespace

std::vector<HistoryRow> LoadHistory(int magIdx)
{
    Query q;
    q.add(u"select MagCnt, AddDate, SendCnt, Condition, Title from MagInfo"_qs);
    q.add(u"where MagIdx = :mag"_qs);
    // Two issues recorded within one second keep a fixed order: the later number first.
    q.add(u"order by AddDate desc, MagCnt desc"_qs);
    q.bind(u":mag"_qs, magIdx);
    std::vector<HistoryRow> rows;
    for (q.open(); !q.eof(); q.next()) {
        HistoryRow row;
        row.magCnt = int(q.integer(0));
        row.addDate = q.text(1);
        row.sendCnt = int(q.integer(2));
        row.condition = OneLine(q.text(3));
        row.title = q.text(4);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<IssueText> IssueForReuse(int magIdx, int magCnt)
{
    Query q;
    q.add(u"select Title, Body from MagInfo"_qs);
    q.add(u"where MagIdx = :mag and MagCnt = :cnt"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":cnt"_qs, magCnt);
    q.open();
    if (q.eof())
        return std::nullopt;
    return IssueText{q.text(0), DecodeStoredBody(q.text(1)), ReadIssueHtml(magIdx, magCnt)};
}

std::optional<QString> IssueBody(int magIdx, int magCnt)
{
    // The HTML part is read as well and dropped here.
    std::optional<IssueText> issue = IssueForReuse(magIdx, magCnt);
    if (!issue)
        return std::nullopt;
    return std::move(issue->body);
}

IssueRecipientList IssueRecipients(int magIdx, int magCnt)
{
    Query q;
    q.add(u"select U.UserName, U.UserAdrs, I.AddDate, I.Title"_qs);
    q.add(u"from MagHist H, MagUser U, MagInfo I"_qs);
    q.add(u"where H.MagIdx = :mag and H.MagCnt = :cnt"_qs);
    q.add(u"and U.MagIdx = H.MagIdx and U.UserIdx = H.MagUser"_qs);
    q.add(u"and I.MagIdx = H.MagIdx and I.MagCnt = H.MagCnt"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":cnt"_qs, magCnt);
    IssueRecipientList list;
    q.open();
    // Date and title repeat on every joined row, so the first one supplies them; it is not stepped
    // past, because it is also the first recipient.
    if (!q.eof()) {
        list.addDate = q.text(u"AddDate"_qs);
        list.title = q.text(u"Title"_qs);
    }
    ReadMemberLines(q, list.lines);
    return list;
}

MemberLines TargetList(int magIdx, const QString& clause)
{
    return TargetList(magIdx, TargetClause{clause, {}});
}

MemberLines TargetList(int magIdx, const TargetClause& clause, const CancelFlag* cancel)
{
    ConditionQuery q(u"select U.UserName, U.UserAdrs from MagUser U"_qs, clause,
                     u"and U.MagIdx = " + QString::number(magIdx), cancel);
    MemberLines lines;
    // Reading is inside the try as well as opening, so a store error in the middle of the rows
    // also reaches q.rethrow.
    try {
        q.open();
        ReadMemberLines(q.query(), lines);
    } catch (const StoreError& e) {
        q.rethrow(e);
    }
    return lines;
}

QString HistoryDeletionBound(const QDate& date)
{
    // The comparison is between texts, which works because the fields are zero-padded: "2024/04/05
    // 18:30:00" is within the bound of April 5, "2024/04/06 00:00:00" is past it.
    return date.toString(u"yyyy/MM/dd"_qs) + u" 23:59:59";
}

QString DeleteHistoryQuestion(const QDate& date)
{
    return date.toString(u"yyyy/MM/dd"_qs) + u"以前の履歴データを削除します。よろしいですか？";
}

DeletedHistory DeleteHistoryUpTo(int magIdx, const QDate& date)
{
    const QString bound = HistoryDeletionBound(date);
    // A send reads its issue's rows batch by batch: it must not find them gone.
    const StoreJobLock rewrite(StoreJobLock::Use::Rewrite);
    DeletedHistory deleted;
    // Declared after the lock and so destroyed before it: the transaction has ended by the time a
    // send can start.
    Transaction t;
    Query q;
    // What a send left claimed of these issues goes with them (no send runs now).
    q.add(u"delete from MagSendClaim"_qs);
    q.add(u"where MagIdx = :mag and MagCnt in"_qs);
    q.add(u"(select I.MagCnt from MagInfo I where I.MagIdx = :mag and I.AddDate <= :bound)"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":bound"_qs, bound);
    q.execute();
    q.clear();
    // These rows are chosen through MagInfo's AddDate, so MagInfo must be emptied last; otherwise
    // the subquery would find no issues and the recipients would stay behind.
    q.add(u"delete from MagHist"_qs);
    q.add(u"where MagIdx = :mag and MagCnt in"_qs);
    q.add(u"(select I.MagCnt from MagInfo I where I.MagIdx = :mag and I.AddDate <= :bound)"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":bound"_qs, bound);
    deleted.recipients = q.execute();
    q.clear();
    q.add(u"delete from MagInfo"_qs);
    q.add(u"where MagIdx = :mag and AddDate <= :bound"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":bound"_qs, bound);
    deleted.issues = q.execute();
    t.commit();
    return deleted;
}

}  // namespace yorukana
