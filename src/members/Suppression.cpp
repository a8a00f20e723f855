/*
 * Answers which addresses a magazine must not mail by reading two places at query time: rows of
 * Suppression and MagUser rows with Sleep = 1. Before member values are stored,
 * SuppressedAddressOf asks IsSuppressed; after storing, LiftSuppressionFor deletes the list row
 * through RemoveSuppressed. Additions go through AddSuppressedWithin, whose three writes belong in
 * one transaction, which AddSuppressed opens for callers without their own.
 */
#include "members/Suppression.h"

#include "platform/DateText.h"
#include "store/Store.h"

namespace yorukana {

QList<SuppressedAddress> SuppressedAddresses(int magIdx)
{
    QList<SuppressedAddress> list;
    Query q;
    q.add(u"select Address, AddDate, Reason from Suppression where MagIdx = :mag order by Address"_qs);
    q.bind(u":mag"_qs, magIdx);
    for (q.open(); !q.eof(); q.next())
        list << SuppressedAddress{q.text(0), q.text(1), q.text(2), false};
    Query paused;
    // Several members can share one address, so distinct gives it a single row; ifnull drops
    // members whose address is null or empty.
    paused.add(u"select distinct UserAdrs from MagUser U where MagIdx = :mag and Sleep = 1 and ifnull(UserAdrs, '') <> ''"_qs);
    paused.add(u"and not exists (select 1 from Suppression S where S.MagIdx = U.MagIdx and S.Address = U.UserAdrs)"_qs);
    paused.add(u"order by UserAdrs"_qs);
    paused.bind(u":mag"_qs, magIdx);
    for (paused.open(); !paused.eof(); paused.next())
        list << SuppressedAddress{paused.text(0), QString(), u"配信停止中のメンバー"_qs, true};
    return list;
}

bool IsSuppressed(int magIdx, const QString& address, int exceptUserIdx)
{
    // Without this, an empty address would match any paused member whose address is empty too.
    if (address.isEmpty())
        return false;
    Query q;
    q.add(u"select exists (select 1 from Suppression where MagIdx = :mag and Address = :adrs)"_qs);
    q.add(u"  or exists (select 1 from MagUser where MagIdx = :mag and UserAdrs = :adrs and Sleep = 1"_qs);
    q.add(u"            and UserIdx <> :except)"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":adrs"_qs, address);
    q.bind(u":except"_qs, exceptUserIdx);
    q.open();
    return q.integer(0) != 0;
}

bool AddSuppressed(int magIdx, const QString& address, const QString& reason)
{
    Transaction t;
    const bool added = AddSuppressedWithin(magIdx, address, reason);
    t.commit();
    return added;
}

bool AddSuppressedWithin(int magIdx, const QString& address, const QString& reason, ConsentEvent event,
                         const ConsentDetail& detail)
{
    Query insert;
    insert.add(u"insert into Suppression (MagIdx, Address, AddDate, Reason)"_qs);
    insert.add(u"select :mag, :adrs, :date, :reason"_qs);
    // A repeated address inserts no row, so execute() gives 0, added is false and the first date
    // and reason stay.
    insert.add(u"where not exists (select 1 from Suppression where MagIdx = :mag and Address = :adrs)"_qs);
    insert.bind(u":mag"_qs, magIdx);
    insert.bind(u":adrs"_qs, address);
    insert.bind(u":date"_qs, TodayText());
    insert.bind(u":reason"_qs, reason);
    const bool added = insert.execute() > 0;
    ConsentDetail told = detail;
    if (told.note.isEmpty())
        told.note = reason;
    // Must run before the update below: it picks members by Sleep <> 1, and after the pause none
    // would match, leaving no consent event.
    RecordConsentEventsWhere(magIdx, event, told, u"U.UserAdrs = :consent_address and U.Sleep <> 1"_qs,
                             {{u":consent_address"_qs, address}});
    // Runs even when the address was already listed, so a member who has it and still receives
    // mail is paused as well.
    Query pause;
    pause.add(u"update MagUser set Sleep = 1 where MagIdx = :mag and UserAdrs = :adrs and Sleep <> 1"_qs);
    pause.bind(u":mag"_qs, magIdx);
    pause.bind(u":adrs"_qs, address);
    pause.execute();
    return added;
}

bool RemoveSuppressed(int magIdx, const QString& address)
{
    Query q;
    q.add(u"delete from Suppression where MagIdx = :mag and Address = :adrs"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":adrs"_qs, address);
    return q.execute() > 0;
}

std::optional<QString> SuppressedAddressOf(int magIdx, const MemberValues& values, int userIdx,
                                           const QString& storedAddress)
{
    if (values.paused || values.address.isEmpty())
        return std::nullopt;
    if (userIdx != 0 && values.address.compare(storedAddress, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    // Passing userIdx keeps the member's own paused row from counting against the edit.
    if (!IsSuppressed(magIdx, values.address, userIdx))
        return std::nullopt;
    return values.address;
}

void LiftSuppressionFor(int magIdx, const MemberValues& values)
{
    // A member stored as paused gets no mail, so the list row stays.
    if (!values.paused && !values.address.isEmpty())
        RemoveSuppressed(magIdx, values.address);
}

QString ByHandReason()
{
    return u"発行者が追加"_qs;
}

QString SuppressedRefusal(const QString& address)
{
    return u"「"_qs + address
        + u"」は配信停止になったアドレスです。もう一度送るには、本人の同意を確かめたうえで --allow-suppressed を付けてください。";
}

QString SuppressedQuestion(const QString& address)
{
    return u"「"_qs + address
        + u"」は配信停止になったアドレスです。本人の同意を確かめましたか？\nはいを選ぶと配信停止を解除して、このアドレスにまた送るようになります。";
}

}  // namespace yorukana
