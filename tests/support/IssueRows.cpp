/*
 * Writes history and member rows for tests without going through the sending of an issue. An issue
 * takes the next number, then its MagInfo row and its MagHist rows are inserted in one
 * transaction. The store must be open on the calling thread beforehand.
 */
#include "support/IssueRows.h"

#include "members/MemberStore.h"
#include "store/Store.h"
#include "support/Builders.h"

namespace yorukana::test {

int AddIssue(const TestIssue& issue)
{
    const int magCnt = NextMagCnt();
    Transaction t;
    Query q;
    q.add(u"insert into MagInfo (MagIdx, MagCnt, AddDate, SendCnt, Condition, Title, Body, UpdateSQL)"_qs);
    q.add(u"values (:mag, :cnt, :date, :sent, :condition, :title, :body, '')"_qs);
    q.bind(u":mag"_qs, issue.magIdx);
    q.bind(u":cnt"_qs, magCnt);
    q.bind(u":date"_qs, issue.addDate);
    // The count is taken from the recipient list, so it agrees with the MagHist rows below:
    // recipients {4, 7} give SendCnt 2 and two rows.
    q.bind(u":sent"_qs, int(issue.recipients.size()));
    q.bind(u":condition"_qs, issue.condition);
    q.bind(u":title"_qs, issue.title);
    q.bind(u":body"_qs, EncodeStoredBody(issue.body));
    q.execute();
    Query h;
    h.add(u"insert into MagHist (MagIdx, MagCnt, MagUser) values (:mag, :cnt, :user)"_qs);
    for (int userIdx : issue.recipients) {
        h.bind(u":mag"_qs, issue.magIdx);
        h.bind(u":cnt"_qs, magCnt);
        h.bind(u":user"_qs, userIdx);
        h.execute();
    }
    t.commit();
    return magCnt;
}

int AddTestMember(int magIdx, const QString& name, const QString& address, bool paused, bool flag1, bool flag2)
{
    MemberValues v;
    v.name = name;
    v.address = address;
    v.paused = paused;
    v.flags = {flag1, flag2, false};
    // The member refers to its magazine, so that row has to exist first; a magazine the test
    // already made keeps its values.
    AddBareMagazines({magIdx});
    return InsertMember(magIdx, v);
}

}  // namespace yorukana::test
