/*
 * Puts consent events into words, checks the words typed for them, and reads, prunes and adds to
 * the ConsentEvent table. Reading goes through one query that joins events to MagUser; EntryOf
 * turns its rows into entries for a callback, and the list for a single member is that same walk
 * with a filter. Pruning finds members who have events but no MagUser row, counts them, then
 * deletes by the same conditions inside one transaction. Times are compared as text, which works
 * because year, month, day and time stand in fixed-width order.
 */
#include "members/Consent.h"

#include "platform/PlainText.h"
#include "store/MemberLimits.h"
#include "store/Store.h"

#include <algorithm>

namespace yorukana {

QStringList CommonConsentMethods()
{
    // The last answer comes from UnknownConsentMethod() rather than a literal, so it stays the
    // same word that ConsentMethodProblem suggests.
    return {u"本人が登録フォームから申し込み"_qs,
            u"本人がメールで申し込み"_qs,
            u"本人が申込用紙に記入"_qs,
            u"名刺交換や対面で本人が同意"_qs,
            u"以前の配信で同意を得た名簿"_qs,
            UnknownConsentMethod()};
}

QString ConsentMethodProblem(const QString& method)
{
    if (method.trimmed().isEmpty())
        return u"同意の取得方法を選ぶか入力してください (わからないときは「"_qs + UnknownConsentMethod() + u"」)。";
    // Tests the text as typed, not the trimmed copy: a lone tab already got the message above,
    // while words with a line break at their end are refused here.
    if (HasControlCharacter(method))
        return u"同意の取得方法に改行やタブなどの制御文字は使えません。"_qs;
    // The limit itself is allowed: 256 characters pass, 257 are refused.
    if (CharacterCount(method) > kConsentMethodLimit)
        return u"同意の取得方法は "_qs + QString::number(kConsentMethodLimit) + u" 文字までです。";
    return {};
}

QString ConsentNoteProblem(const QString& note)
{
    if (HasControlCharacter(note))
        return u"同意のメモに改行やタブなどの制御文字は使えません。"_qs;
    if (CharacterCount(note) > kConsentMethodLimit)
        return u"同意のメモは "_qs + QString::number(kConsentMethodLimit) + u" 文字までです。";
    return {};
}

QString ConsentEventText(int event)
{
    // There is no default case, so a number without a name, 0 included, drops to the return below
    // the switch.
    switch (ConsentEvent(event)) {
    case ConsentEvent::Existing: return u"記録を始める前からのメンバー"_qs;
    case ConsentEvent::AddedByHand: return u"メンバー追加"_qs;
    case ConsentEvent::Imported: return u"インポートで追加"_qs;
    case ConsentEvent::ImportUpdated: return u"インポートで更新"_qs;
    case ConsentEvent::SignedUpByMail: return u"メールでの登録"_qs;
    case ConsentEvent::Restored: return u"バックアップから復元"_qs;
    case ConsentEvent::Resumed: return u"配信再開"_qs;
    case ConsentEvent::AddressChanged: return u"メールアドレスの変更"_qs;
    case ConsentEvent::PausedByHand: return u"配信停止 (手作業)"_qs;
    case ConsentEvent::UnsubscribedByMail: return u"配信停止の依頼 (メール)"_qs;
    case ConsentEvent::Suppressed: return u"配信停止の一覧に追加"_qs;
    case ConsentEvent::PausedByBounces: return u"返送による配信停止"_qs;
    case ConsentEvent::Deleted: return u"削除"_qs;
    case ConsentEvent::RemovedByList: return u"アドレス一覧による削除"_qs;
    case ConsentEvent::MagazineDeleted: return u"マガジンの削除"_qs;
    case ConsentEvent::RemovedByRestore: return u"復元で消えたメンバー"_qs;
    }
    // A record of a newer program, or a member without one.
    return event == 0 ? u"記録なし"_qs : u"不明な記録 ("_qs + QString::number(event) + u')';
}

namespace {

const QString kEntryColumns =
    u"E.UserIdx, ifnull(U.UserName, ''), E.Address, E.EventDate, E.Event, E.Method, E.Note, E.Source, E.Confirmation,"
    u" E.Shown, U.UserIdx is not null"_qs;

ConsentEntry EntryOf(const Query& q)
{
    ConsentEntry entry;
    entry.userIdx = int(q.integer(0));
    entry.name = q.text(1);
    entry.address = q.text(2);
    entry.time = q.text(3);
    entry.event = int(q.integer(4));
    entry.detail = {q.text(5), q.text(6), q.text(7), q.text(8), q.text(9)};
    entry.memberExists = q.integer(10) != 0;
    return entry;
}

}  // namespace

QList<ConsentEntry> MemberConsentEvents(int magIdx, int userIdx)
{
    QList<ConsentEntry> entries;
    // A member without events comes back as one line with event 0; dropping it makes the result an
    // empty list.
    ForEachConsentEntry(magIdx, userIdx, [&](const ConsentEntry& e) {
        if (e.event != 0)
            entries << e;
    });
    return entries;
}

void ForEachConsentEntry(int magIdx, std::optional<int> onlyMember, const std::function<void(const ConsentEntry&)>& visit)
{
    // Goes into both halves of the union, which is why MagUser is also given the alias E in the
    // second half.
    const QString member = onlyMember ? u" and E.UserIdx = :member"_qs : QString();
    Query q;
    q.add(u"select * from ("_qs);
    q.add(u"select " + kEntryColumns + u", E.rowid as Position from ConsentEvent E");
    // A left join, so events of members no longer in MagUser stay in the result, with an empty
    // name and memberExists false.
    q.add(u"left join MagUser U on U.MagIdx = E.MagIdx and U.UserIdx = E.UserIdx"_qs);
    q.add(u"where E.MagIdx = :mag" + member);
    // A member of the magazine with no event at all still gets a line: the export holds
    // every member, with what is known of how they agreed.
    q.add(u"union all"_qs);
    q.add(u"select E.UserIdx, ifnull(E.UserName, ''), ifnull(E.UserAdrs, ''), '', 0, '', '', '', '', '', 1, 0"_qs);
    q.add(u"from MagUser E where E.MagIdx = :mag and E.UserIdx is not null" + member);
    q.add(u"and not exists (select 1 from ConsentEvent C where C.MagIdx = E.MagIdx and C.UserIdx = E.UserIdx))"_qs);
    // Column 1 is the member and 4 the time. Position, the event's rowid, settles the order of
    // events stamped with the same second.
    q.add(u"order by 1, 4, Position"_qs);
    q.bind(u":mag"_qs, magIdx);
    // Bound only when the condition was added, as otherwise the statement has no such placeholder.
    if (onlyMember)
        q.bind(u":member"_qs, *onlyMember);
    for (q.open(); !q.eof(); q.next())
        visit(EntryOf(q));
}

bool HasConsentRecord(int magIdx)
{
    return SelectInteger(u"select exists (select 1 from ConsentEvent where MagIdx = ?)"_qs, magIdx) != 0;
}

qint64 CountMembersWithoutConsent(int magIdx)
{
    return SelectInteger(u"select count(*) from MagUser U where U.MagIdx = ? and not "_qs + KnownConsentCondition(),
                         magIdx);
}

namespace {

// The members gone from the store whose last event is one of leaving, with when that was.
const QString kGoneMembers = uR"(
with Gone as (
  select E.MagIdx, E.UserIdx, max(E.EventDate) as Left,
    (select C.Event from ConsentEvent C where C.MagIdx = E.MagIdx and C.UserIdx = E.UserIdx
     order by C.EventDate desc, C.rowid desc limit 1) as LastEvent
  from ConsentEvent E
  where not exists (select 1 from MagUser U where U.MagIdx = E.MagIdx and U.UserIdx = E.UserIdx)
  group by E.MagIdx, E.UserIdx)
)"_qs;

// Midnight in the text form of EventDate, so a "<" comparison takes events up to 23:59:59 of the
// day before and none of the day itself.
QString DayStart(const QDate& day)
{
    return day.toString(u"yyyy/MM/dd"_qs) + u" 00:00:00";
}

}  // namespace

ConsentPruneOutcome PruneConsentRecords(const QDate& before, const QDate& today)
{
    const QString cut = DayStart(before);
    const QString monthAgo = DayStart(today.addMonths(-1));
    // The earlier limit wins. With `before` ten days ago the bound is the day a month back, and a
    // member gone for twenty days is counted in keptForMonth; with `before` ninety days ago the
    // bound is `cut` itself and keptForMonth is 0.
    const QString bound = std::min(cut, monthAgo);
    ConsentPruneOutcome outcome;
    Transaction transaction;
    {
        Query q;
        q.add(kGoneMembers);
        // A sum over no rows is null in SQL, hence the ifnull when nobody qualifies.
        q.add(u"select count(*), ifnull(sum(Rows), 0) from (select G.MagIdx, G.UserIdx,"_qs);
        q.add(u"  (select count(*) from ConsentEvent C where C.MagIdx = G.MagIdx and C.UserIdx = G.UserIdx) as Rows"_qs);
        q.add(u"  from Gone G where G.LastEvent >= :leaving and G.Left < :bound)"_qs);
        // Any last event numbered Deleted or higher counts as leaving, so the numeric order of
        // ConsentEvent matters: a new event that is not a departure must not be numbered above
        // Deleted.
        q.bind(u":leaving"_qs, int(ConsentEvent::Deleted));
        q.bind(u":bound"_qs, bound);
        q.open();
        outcome.members = int(q.integer(0));
        outcome.events = int(q.integer(1));
    }
    {
        Query q;
        q.add(kGoneMembers);
        q.add(u"select count(*) from Gone where LastEvent >= :leaving and Left < :cut and Left >= :bound"_qs);
        q.bind(u":leaving"_qs, int(ConsentEvent::Deleted));
        q.bind(u":cut"_qs, cut);
        q.bind(u":bound"_qs, bound);
        q.open();
        outcome.keptForMonth = int(q.integer(0));
    }
    if (outcome.members > 0) {
        Query q;
        q.add(kGoneMembers);
        // Matches the pair, so records of the same UserIdx under another magazine stay.
        q.add(u"delete from ConsentEvent where (MagIdx, UserIdx) in"_qs);
        q.add(u"  (select MagIdx, UserIdx from Gone where LastEvent >= :leaving and Left < :bound)"_qs);
        q.bind(u":leaving"_qs, int(ConsentEvent::Deleted));
        q.bind(u":bound"_qs, bound);
        // The delete runs outside the assertion because Q_ASSERT does not evaluate its argument in
        // release builds. The counts match as long as the conditions here and in the first count
        // are the same.
        [[maybe_unused]] const int removed = q.execute();
        Q_ASSERT(removed == outcome.events);
    }
    transaction.commit();
    return outcome;
}

QString PruneConsentQuestion(const QDate& before)
{
    return before.toString(u"yyyy/MM/dd"_qs)
        + u" より前にいなくなったメンバーの同意の記録を削除します (いなくなってから 1 か月たっていない記録は残します)。"
          u"よろしいですか？";
}

QString PruneConsentDoneLine(const ConsentPruneOutcome& outcome)
{
    QString line = QString::number(outcome.members) + u" 人分の同意の記録 (" + QString::number(outcome.events)
                   + u" 件) を削除しました。";
    if (outcome.keptForMonth > 0)
        line += u"いなくなってから 1 か月たっていない " + QString::number(outcome.keptForMonth)
                + u" 人分の記録は残しました。";
    return line;
}

QString SignUpConsentMethod()
{
    return u"メールで申し込み、確認メールで同意"_qs;
}

void RecordSignUpByMail(int magIdx, int userIdx, const SignUpEvidence& evidence)
{
    // The note stays unset, since it holds the publisher's own words and no publisher took part.
    // The designated initializers have to follow the order in which ConsentDetail declares its
    // fields.
    RecordConsentEvent(magIdx, userIdx, ConsentEvent::SignedUpByMail,
                       {.method = SignUpConsentMethod(),
                        .source = evidence.requestMessageId,
                        .confirmation = evidence.confirmationMessageId,
                        .shown = evidence.shownText});
}

}  // namespace yorukana
