#include "members/MemberRows.h"

#include "store/Store.h"

#include <QHash>

#include <sys/mman.h>

namespace yorukana {
namespace {

// The columns by position, in this order: no lookup by name per row.
const QString kSelectMembers =
    u"select UserIdx, UserName, UserAdrs, url, Sleep, Flg1, Flg2, Flg3,"
    u" Count1, Count2, UserDate1, UserDate2, AddDate from MagUser where MagIdx = :mag"_qs;

// Dates repeat across members (a day's additions share AddDate, a bulk command gives many
// the same date), so equal date texts share one string instead of each holding a copy:
// for a large magazine that is most of the memory the rows would otherwise take.
class DateTexts {
public:
    // column tells the three date columns apart: each keeps its last text, since neighbouring
    // members mostly share their dates (AddDate runs with the member numbers).
    QString share(int column, QString text)
    {
        if (text.isEmpty())
            return text;
        QString& last = last_[column];
        if (text == last)
            return last;
        auto found = known_.constFind(text);
        if (found != known_.constEnd())
            last = *found;
        else if (known_.size() < kMaxKnown)
            last = *known_.insert(text, text);
        else
            last = text;
        return last;
    }

private:
    static constexpr qsizetype kMaxKnown = 20000;
    QHash<QString, QString> known_;
    QString last_[3];
};

// The rows of a large magazine take tens of megabytes that are written once, front to back.
// Backed by large pages they cost a few hundred page faults instead of thousands, which is
// most of the time a first fill takes. Only a hint: without it nothing changes but speed.
void AskForLargePages(void* data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr kLarge = 2 * 1024 * 1024;
    const quintptr begin = (quintptr(data) + kLarge - 1) & ~(kLarge - 1);
    const quintptr end = (quintptr(data) + bytes) & ~(kLarge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// Every row the opened query returns, appended to rows.
void ReadRows(Query& q, std::vector<MemberRow>& rows)
{
    DateTexts dates;
    for (q.open(); !q.eof(); q.next()) {
        MemberRow& row = rows.emplace_back();
        row.userIdx = int(q.integer(0));
        MemberValues& v = row.values;
        v.name = q.text(1);
        v.address = q.text(2);
        v.url = q.text(3);
        v.paused = q.integer(4) == 1;
        v.flags = {q.integer(5) != 0, q.integer(6) != 0, q.integer(7) != 0};
        v.counters = {q.integer(8), q.integer(9)};
        v.dates = {dates.share(0, q.text(10)), dates.share(1, q.text(11))};
        row.addDate = dates.share(2, q.text(12));
    }
}

}  // namespace

std::vector<MemberRow> ReadMembers(int magIdx)
{
    Query count;
    count.add(u"select count(*) from MagUser where MagIdx = :mag"_qs);
    count.bind(u":mag"_qs, magIdx);
    count.open();
    std::vector<MemberRow> rows;
    rows.reserve(size_t(count.integer(0)));
    count.close();
    AskForLargePages(rows.data(), rows.capacity() * sizeof(MemberRow));

    Query q;
    q.add(kSelectMembers);
    q.bind(u":mag"_qs, magIdx);
    ReadRows(q, rows);
    return rows;
}

std::vector<MemberRow> ReadMembers(int magIdx, const QList<int>& userIdxs)
{
    std::vector<MemberRow> rows;
    if (userIdxs.isEmpty())
        return rows;
    rows.reserve(size_t(userIdxs.size()));
    Query q;
    q.add(kSelectMembers);
    q.add(u"and UserIdx in (select value from json_each(:ids))"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":ids"_qs, MemberSelectionJson(userIdxs));
    ReadRows(q, rows);
    return rows;
}

std::optional<MemberRow> ReadMember(int magIdx, int userIdx)
{
    std::vector<MemberRow> rows;
    Query q;
    q.add(kSelectMembers);
    q.add(u"and UserIdx = :idx"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":idx"_qs, userIdx);
    ReadRows(q, rows);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

// The set goes to the store as one parameter read by json_each: one statement however
// large the set, a prepared text that never changes, and no temporary table to fill and
// clean up.
QString MemberSelectionJson(const QList<int>& userIdxs)
{
    QString json;
    json.reserve(userIdxs.size() * 7 + 2);
    json += u'[';
    for (qsizetype i = 0; i < userIdxs.size(); ++i) {
        if (i)
            json += u',';
        json += QString::number(userIdxs[i]);
    }
    json += u']';
    return json;
}

}  // namespace yorukana
