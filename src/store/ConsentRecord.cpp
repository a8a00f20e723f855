#include "store/ConsentRecord.h"

#include "store/Store.h"

namespace yorukana {
namespace {

const QString kColumns =
    u"insert into ConsentEvent (MagIdx, UserIdx, Address, EventDate, Event, Method, Note, Source, Confirmation, Shown)"_qs;

// A detail's texts are never NULL in the record, so a kept row and a restored one compare
// as equal values.
QString Text(const QString& text)
{
    return text.isNull() ? QString(u""_qs) : text;
}

}  // namespace

bool IsLeavingEvent(ConsentEvent event)
{
    return int(event) >= int(ConsentEvent::Deleted);
}

QString UnknownConsentMethod()
{
    return u"不明"_qs;
}

QString ByHandConsentMethod()
{
    return u"手入力"_qs;
}

QString KnownConsentCondition()
{
    return u"exists (select 1 from ConsentEvent E where E.MagIdx = U.MagIdx and E.UserIdx = U.UserIdx"
           u" and E.Method not in ('', '"_qs
        + UnknownConsentMethod() + u"'))";
}

QString ConsentTimeText(const QDateTime& moment)
{
    return moment.toString(u"yyyy/MM/dd HH:mm:ss"_qs);
}

int RecordConsentEvent(int magIdx, int userIdx, ConsentEvent event, const ConsentDetail& detail)
{
    return RecordConsentEventsWhere(magIdx, event, detail, u"U.UserIdx = :consent_member"_qs,
                                    {{u":consent_member"_qs, userIdx}});
}

int RecordConsentEventsWhere(int magIdx, ConsentEvent event, const ConsentDetail& detail, const QString& condition,
                             const std::vector<std::pair<QString, QVariant>>& parameters)
{
    Query q;
    q.add(kColumns);
    q.add(u"select U.MagIdx, U.UserIdx, ifnull(U.UserAdrs, ''), :consent_time, :consent_event, :consent_method,"_qs);
    q.add(u"  :consent_note, :consent_source, :consent_confirmation, :consent_shown"_qs);
    q.add(u"from MagUser U where U.MagIdx = :consent_mag and U.UserIdx is not null and ("_qs);
    q.add(condition);
    q.add(u")"_qs);
    q.bind(u":consent_time"_qs, ConsentTimeText());
    q.bind(u":consent_event"_qs, int(event));
    q.bind(u":consent_method"_qs, Text(detail.method));
    q.bind(u":consent_note"_qs, Text(detail.note));
    q.bind(u":consent_source"_qs, Text(detail.source));
    q.bind(u":consent_confirmation"_qs, Text(detail.confirmation));
    q.bind(u":consent_shown"_qs, Text(detail.shown));
    q.bind(u":consent_mag"_qs, magIdx);
    for (const auto& [name, value] : parameters)
        q.bind(name, value);
    return q.execute();
}

void NoteMembersBeforeRestore()
{
    ExecuteSql(u"drop table if exists temp.MembersBeforeRestore"_qs);
    ExecuteSql(u"create temp table MembersBeforeRestore as"
               u" select MagIdx, UserIdx, ifnull(UserAdrs, '') as Address from main.MagUser where UserIdx is not null"_qs);
}

void RecordRestoreEvents(const QString& fileName)
{
    const QString time = ConsentTimeText();
    // Those the file does not have left the list with the restore. Their last mail went
    // out before it, so their record is kept a month from now at the least.
    {
        Query q;
        q.add(kColumns);
        q.add(u"select B.MagIdx, B.UserIdx, B.Address, :time, :event, '', '', :source, '', ''"_qs);
        q.add(u"from temp.MembersBeforeRestore B"_qs);
        q.add(u"where not exists (select 1 from main.MagUser U where U.MagIdx = B.MagIdx and U.UserIdx = B.UserIdx)"_qs);
        q.bind(u":time"_qs, time);
        q.bind(u":event"_qs, int(ConsentEvent::RemovedByRestore));
        q.bind(u":source"_qs, fileName);
        q.execute();
    }
    // Those the restore brought back after they had left, and those whom neither the file
    // nor the store has a record of (a file of an older program), came in by the restore;
    // how they agreed, nobody here can say.
    {
        Query q;
        q.add(kColumns);
        q.add(u"select U.MagIdx, U.UserIdx, ifnull(U.UserAdrs, ''), :time, :event, :unknown, '', :source, '', ''"_qs);
        q.add(u"from main.MagUser U where U.UserIdx is not null and ifnull((select C.Event from main.ConsentEvent C"_qs);
        q.add(u"  where C.MagIdx = U.MagIdx and C.UserIdx = U.UserIdx order by C.EventDate desc, C.rowid desc limit 1),"_qs);
        q.add(u"  :leaving) >= :leaving"_qs);
        q.bind(u":time"_qs, time);
        q.bind(u":event"_qs, int(ConsentEvent::Restored));
        q.bind(u":unknown"_qs, UnknownConsentMethod());
        q.bind(u":source"_qs, fileName);
        q.bind(u":leaving"_qs, int(ConsentEvent::Deleted));
        q.execute();
    }
    ExecuteSql(u"drop table temp.MembersBeforeRestore"_qs);
}

}  // namespace yorukana
