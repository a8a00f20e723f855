// The consent record: every way onto a magazine's list and off it writes its event, the
// export holds every member with how they agreed, and the prune removes only what the law
// no longer asks to keep.

#include "mainwindow/Magazines.h"
#include "members/Consent.h"
#include "members/CsvExport.h"
#include "members/CsvImport.h"
#include "members/MemberStore.h"
#include "members/Suppression.h"
#include "store/Backup.h"
#include "store/ConsentRecord.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace yorukana;

namespace {

// Only the address is filled in; the other values stay at the defaults of MemberValues, which is
// why name columns in the expectations below are empty.
MemberValues Member(const QString& address)
{
    MemberValues v;
    v.address = address;
    return v;
}

// The text goes out as UTF-8 without a mark, and the file is closed when f leaves scope, so a
// caller can read it as soon as this returns. ASSERT_TRUE leaves only this helper, not the test
// that called it.
void WriteText(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// The events written since row `after`, each "number what method|note|source|confirmation|shown".
QStringList EventsSince(qint64 after)
{
    QStringList events;
    // Rows come back in rowid order, the order they were written in: several events of one way can
    // share the same second, so their time could not put them in order.
    Query q;
    q.setText(u"select UserIdx, Event, Method, Note, Source, Confirmation, Shown from ConsentEvent"
              u" where rowid > ? order by rowid"_qs);
    q.bind(1, after);
    // An empty text still leaves its bar, so a deletion without method, note or source reads "1 削除
    // ||||", and a value that lands in the wrong column shows up as a moved bar.
    for (q.open(); !q.eof(); q.next())
        events << QString::number(q.integer(0)) + u' ' + ConsentEventText(int(q.integer(1))) + u' '
                      + QStringList{q.text(2), q.text(3), q.text(4), q.text(5), q.text(6)}.join(u'|');
    return events;
}

qint64 LastEventRow()
{
    // An empty table has no max(rowid), and ifnull turns that into 0, which lies below the row
    // numbers SQLite gives out by itself, so EventsSince(0) would return the whole record.
    return SelectInteger(u"select ifnull(max(rowid), 0) from ConsentEvent"_qs);
}

// Each way into the list and out of it, from a magazine whose member 1 (a@example.jp) was
// added by hand: the events the way writes, and nothing else.
TEST(ConsentRecord, EveryWayOntoTheListAndOffItWritesItsEvent)
{
    QTemporaryDir dir;
    const QString members = dir.filePath(u"members.csv"_qs);
    WriteText(members, u"名前,メールアドレス\n新人,b@example.jp\n既存,A@example.jp\n"_qs);
    const QString list = dir.filePath(u"gone.txt"_qs);
    WriteText(list, u"a@example.jp\n"_qs);
    const QString backup = dir.filePath(u"store.bak"_qs);
    const QString old = dir.filePath(u"old.bak"_qs);
    // A backup of an older program: a member, no record.
    WriteText(old, u"delete from Maguser;\r\ninsert into MagUser (MagIdx,UserIdx,UserAdrs) values(1,7,'x@example.jp');\r\n"_qs);
    // Only the wording changes from call to call. The heading option stays at its default, which
    // skips the first line, and the mapping {0, 1} reads the first column as the name and the
    // second as the address.
    const auto import = [&](const QString& consent) {
        ImportOptions options;
        options.consent = consent;
        ImportMembers(members, 1, MakeImportMapping({0, 1}), options, {}, dir.filePath(u"import.log"_qs));
    };

    // Each act runs in a store of its own that holds magazine 1 and member 1, so a member added by
    // the act gets number 2 and the rows can stand in any order. The deletion by hand also names
    // member 5, who does not exist and must leave no event.
    struct Way {
        const char* way;  // and the fault when its events are not these
        std::function<void()> act;
        QStringList events;
    } const ways[] = {
        {"the member dialog and member add keep 手入力 with the publisher's note",
         [] { InsertMember(1, Member(u"b@example.jp"_qs), {.note = u"展示会で名刺交換"_qs}); },
         {u"2 メンバー追加 手入力|展示会で名刺交換|||"_qs}},
        {"member add with the way named",
         [] { InsertMember(1, Member(u"b@example.jp"_qs), {.method = u"電話で申し込み"_qs}); },
         {u"2 メンバー追加 電話で申し込み||||"_qs}},
        {"an import keeps the publisher's wording and its file for every line, added or updated",
         [&] { import(u"本人が登録フォームから申し込み"_qs); },
         {u"2 インポートで追加 本人が登録フォームから申し込み||members.csv||"_qs,
          u"1 インポートで更新 本人が登録フォームから申し込み||members.csv||"_qs}},
        {"an import without wording records 不明", [&] { import({}); },
         {u"2 インポートで追加 不明||members.csv||"_qs, u"1 インポートで更新 不明||members.csv||"_qs}},
        {"a sign-up by mail keeps both Message-IDs and what the member was shown",
         [] {
             // The member goes in by plain SQL, which writes no event. InsertMember would add its
             // own メンバー追加 and the row would then see two events instead of the one from
             // RecordSignUpByMail.
             ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserAdrs) values (1, 2, 'b@example.jp')"_qs);
             RecordSignUpByMail(1, 2, {u"<req@example.jp>"_qs, u"<conf@example.jp>"_qs, u"登録しますか？"_qs});
         },
         {u"2 メールでの登録 "_qs + SignUpConsentMethod() + u"||<req@example.jp>|<conf@example.jp>|登録しますか？"}},
        {"pausing by hand, once however often it is asked",
         [] {
             // The two calls are different ways to the same pause. The second finds the member
             // already paused and must write nothing, so one event is expected for both.
             SetPausedForMembers(1, true, {1});
             SetPaused(1, 1, true);
         },
         {u"1 配信停止 (手作業) ||||"_qs}},
        {"resuming by hand, and a resume of an active member writes nothing",
         [] {
             // The first call resumes a member who is active and leaves no trace; the pause and
             // the resume after it write one event each.
             SetPausedForMembers(1, false, {1});
             SetPaused(1, 1, true);
             SetPaused(1, 1, false);
         },
         {u"1 配信停止 (手作業) ||||"_qs, u"1 配信再開 ||||"_qs}},
        {"the dialog's edit: a new address and the paused box",
         [] {
             // Starting from the stored values keeps the edit down to two differences.
             // UpdateMember then writes one event for each, the address first, and keeps the old
             // address in the note because the member row holds only the new one.
             MemberValues v = ReadMember(1, 1)->values;
             v.address = u"new@example.jp"_qs;
             v.paused = true;
             UpdateMember(1, 1, v);
         },
         {u"1 メールアドレスの変更 |変更前: a@example.jp|||"_qs, u"1 配信停止 (手作業) ||||"_qs}},
        {"the suppression list pauses with its reason (a one-click stop the publisher enters)",
         [] { AddSuppressed(1, u"A@example.jp"_qs, u"配信停止 URL から"_qs); },
         {u"1 配信停止の一覧に追加 |配信停止 URL から|||"_qs}},
        {"a deletion by hand", [] { DeleteMembers(1, {1, 5}); }, {u"1 削除 ||||"_qs}},
        {"the removal by a list names the list", [&] { RemoveMembersByList(list, 1); },
         {u"1 アドレス一覧による削除 ||gone.txt||"_qs}},
        {"a magazine's deletion", [] { DeleteMagazine(1); }, {u"1 マガジンの削除 ||||"_qs}},
        {"a restore of a file without the member",
         [&] {
             // The backup is taken before member 2 exists, so the restore drops that member. The
             // メンバー追加 event written after the backup is still expected afterwards: going back to
             // older members must not take the record back with them.
             WriteBackup(backup);
             InsertMember(1, Member(u"b@example.jp"_qs));
             RestoreBackup(backup);
         },
         {u"2 メンバー追加 手入力||||"_qs, u"2 復元で消えたメンバー ||store.bak||"_qs}},
        {"a restore that brings a deleted member back",
         [&] {
             // The member returns under the old number 1, so the deletion and the return stand
             // under one member. The method is 不明, and the source is the name of the backup file
             // without its folder.
             WriteBackup(backup);
             DeleteMember(1, 1);
             RestoreBackup(backup);
         },
         {u"1 削除 ||||"_qs, u"1 バックアップから復元 不明||store.bak||"_qs}},
        {"a restore of an older program's file: its member comes in unknown, the store's goes",
         [&] { RestoreBackup(old); }, {u"1 復元で消えたメンバー ||old.bak||"_qs, u"7 バックアップから復元 不明||old.bak||"_qs}},
    };
    for (const Way& w : ways) {
        test::TempStore store;
        test::AddBareMagazines({1});
        InsertMember(1, Member(u"a@example.jp"_qs));
        // Read after the InsertMember above, whose own event would otherwise head every list of
        // expected events.
        const qint64 before = LastEventRow();
        w.act();
        EXPECT_EQ(EventsSince(before), w.events) << w.way;
    }
}

// The migration gives every member of an older store the event that says they came before
// the record, on the day they were registered, with nobody's word for how they agreed.
TEST(ConsentRecord, MembersOfAnOlderStoreAreOnTheRecordAsUnknown)
{
    test::TempStore store;
    test::AddBareMagazines({1});
    // Plain SQL again, so neither member has an event. The second registration date cannot be read
    // as a day, which makes the migration fall back to the current one.
    ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserAdrs, AddDate) values (1, 3, 'a@example.jp', '20230405'),"
               u" (1, 4, 'b@example.jp', 'garbage')"_qs);
    ExecuteSql(u"delete from ConsentEvent"_qs);
    ExecuteSql(u"drop table ConsentEvent"_qs);
    ExecuteSql(u"drop table IssueHtml"_qs);  // a store of version 9 had none of these tables
    ExecuteSql(u"drop table ScheduledSend"_qs);
    // With the version set back, the next opening takes the file for an older store and runs the
    // steps that follow version 9; these have to make the record again and fill it from MagUser.
    ExecuteSql(u"pragma user_version = 9"_qs);
    // The migration runs when a store is opened, so this one is closed and opened again on the
    // same file.
    const QString path = store.path();
    CloseStore();
    OpenStore(path);
    QStringList found;
    // std::nullopt asks for all members of the magazine instead of a single one.
    ForEachConsentEntry(1, std::nullopt, [&](const ConsentEntry& e) {
        found << QString::number(e.userIdx) + u' ' + ConsentEventText(e.event) + u' ' + e.detail.method + u' '
                     + e.time.left(10);
    });
    // ASSERT and not EXPECT, because the next checks index found[0] and found[1].
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0], u"3 記録を始める前からのメンバー 不明 2023/04/05"_qs);
    EXPECT_EQ(found[1], u"4 記録を始める前からのメンバー 不明 "_qs + QDate::currentDate().toString(u"yyyy/MM/dd"_qs))
        << "a registration day that is no day is taken as the day the record began";
    // Both members have an event by now, but its method is 不明. Such a member counts as being
    // without consent, just like one with no event at all.
    EXPECT_EQ(CountMembersWithoutConsent(1), 2);
}

// The export holds every member: the events of those here, of those deleted (until a
// prune), and a line for a member with none at all.
TEST(ConsentRecord, TheExportHoldsEveryMemberWithHowTheyAgreed)
{
    test::TempStore store;
    test::AddBareMagazines({1, 2});
    InsertMember(1, Member(u"a@example.jp"_qs), {.note = u"メモ"_qs});
    InsertMember(1, Member(u"b@example.jp"_qs));
    DeleteMember(1, 2);
    // Number 9 is given by hand and no event is written, which makes this the member without a
    // record.
    ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserName, UserAdrs) values (1, 9, '記録なしの人', 'c@example.jp')"_qs);
    InsertMember(2, Member(u"other@example.jp"_qs));
    QStringList rows;
    // memberExists tells how things stand now, not at the time of the event: both lines of member
    // 2 are marked 削除済み, the one for the adding included. The member of magazine 2 must not turn
    // up.
    ForEachConsentEntry(1, std::nullopt, [&](const ConsentEntry& e) {
        rows << QString::number(e.userIdx) + u' ' + e.name + u' ' + e.address + u' ' + ConsentEventText(e.event) + u' '
                    + e.detail.method + (e.memberExists ? u""_qs : u" (削除済み)"_qs);
    });
    EXPECT_EQ(rows, (QStringList{u"1  a@example.jp メンバー追加 手入力"_qs, u"2  b@example.jp メンバー追加 手入力 (削除済み)"_qs,
                                 u"2  b@example.jp 削除  (削除済み)"_qs, u"9 記録なしの人 c@example.jp 記録なし "_qs}));
    EXPECT_EQ(MemberConsentEvents(1, 1).size(), 1);
    EXPECT_TRUE(MemberConsentEvents(1, 9).isEmpty()) << "a member without a record has no event to show";
    EXPECT_EQ(CountMembersWithoutConsent(1), 1) << "only the member without any record";
}

// What a prune takes: the records of members who left before the date and over a month
// ago. Those still here, those who left within the month, and one gone without an event
// of leaving stay, whatever the date.
TEST(ConsentRecord, APruneTakesOnlyWhatTheLawNoLongerAsksToKeep)
{
    test::TempStore store;
    test::AddBareMagazines({1});
    // Today is handed to the prune, so the cases do not depend on the clock. The month before
    // 2024/06/15 reaches back to the middle of May, and the member who left on 2024/05/20 falls
    // inside it.
    const QDate today(2024, 6, 15);
    // Written by SQL because the cases need event times of their own choosing, in the record's
    // form yyyy/MM/dd hh:mm:ss.
    const auto event = [](int userIdx, const QString& time, ConsentEvent kind) {
        Query q;
        q.setText(u"insert into ConsentEvent (MagIdx, UserIdx, Address, EventDate, Event, Method, Note, Source,"
                  u" Confirmation, Shown) values (1, ?, 'x@example.jp', ?, ?, '', '', '', '', '')"_qs);
        q.bind(1, userIdx);
        q.bind(2, time);
        q.bind(3, int(kind));
        q.execute();
    };
    // The first prune is before 2024/04/01, the second before a day after today.
    struct Member {
        // Has to differ from case to case, since the check after a prune counts events by this
        // number alone.
        int userIdx;
        QString left;  // when the member left; empty for one still here
        ConsentEvent last;
        int prunedBy;  // 1 or 2, 0 for never
        const char* fault;
    } const cases[] = {
        {1, {}, ConsentEvent::AddedByHand, 0, "a member still here lost the record"},
        {2, u"2024/01/10 12:00:00"_qs, ConsentEvent::Deleted, 1, "a member deleted long ago was kept"},
        {3, u"2024/03/31 23:59:59"_qs, ConsentEvent::RemovedByList, 1, "removed by a list the day before the date"},
        {4, u"2024/04/01 00:00:00"_qs, ConsentEvent::RemovedByRestore, 2, "on the date itself is not before it"},
        {5, u"2024/05/20 10:00:00"_qs, ConsentEvent::MagazineDeleted, 0, "within the month the law asks for"},
        {6, u"2024/01/10 12:00:00"_qs, ConsentEvent::PausedByHand, 0, "gone without an event of leaving"},
    };
    for (const Member& m : cases) {
        // Everyone starts with an import event. A member who left gets a second one, so pruning
        // one member takes two events; a member still here gets a MagUser row instead, and the
        // case's `last` is not used.
        event(m.userIdx, u"2023/01/01 00:00:00"_qs, ConsentEvent::Imported);
        if (m.left.isEmpty())
            ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserAdrs) values (1, "_qs + QString::number(m.userIdx)
                       + u", 'x@example.jp')");
        else
            event(m.userIdx, m.left, m.last);
    }
    // A record must be gone exactly when its prune has run. Case 4 has prunedBy 2: after prune 1
    // the test 2 <= 1 fails and the events must be there, after prune 2 they must not. The check
    // against 0 keeps the "never" cases from passing as already pruned.
    const auto left = [&](int prunes) {
        for (const Member& m : cases)
            EXPECT_EQ(SelectInteger(u"select count(*) from ConsentEvent where UserIdx = ?"_qs, m.userIdx) == 0,
                      m.prunedBy != 0 && m.prunedBy <= prunes)
                << m.fault << " (after prune " << prunes << ")";
    };
    // Cases 2 and 3 left before 2024/04/01 and go with two events each, which makes 2 members and
    // 4 events. Case 4 left at midnight on that date, which is not before it.
    const ConsentPruneOutcome first = PruneConsentRecords(QDate(2024, 4, 1), today);
    EXPECT_EQ(first.members, 2);
    EXPECT_EQ(first.events, 4);
    // Case 5 left after the given date, so it is not the month that holds it back and it is not
    // counted here.
    EXPECT_EQ(first.keptForMonth, 0);
    left(1);
    // With tomorrow as the date, all who left are before it. Case 4 goes, case 5 is held by the
    // month and counted, and case 6, which has no event of leaving, is in neither number.
    const ConsentPruneOutcome second = PruneConsentRecords(today.addDays(1), today);
    EXPECT_EQ(second.members, 1);
    EXPECT_EQ(second.keptForMonth, 1);
    left(2);
    EXPECT_EQ(PruneConsentDoneLine(second),
              u"1 人分の同意の記録 (2 件) を削除しました。いなくなってから 1 か月たっていない 1 人分の記録は残しました。"_qs);
}

// The command line: member add and import with the words for the record, the export of one
// member, a deleted magazine's record, and the prune with its question.
TEST(ConsentCli, RecordsListsAndPrunes)
{
    QTemporaryDir dir;
    // Every run names the same data folder, so each command finds the store as the one before it
    // left it.
    const auto run = [&](const QStringList& arguments, const QByteArray& input = {}) {
        return test::RunCli(QStringList{u"--data-dir"_qs, dir.filePath(u"data"_qs)} + arguments, input);
    };
    const auto ok = [&](const QStringList& arguments) {
        const test::CliResult r = run(arguments);
        // EXPECT, because ASSERT cannot be used in a function that returns a value. The test goes
        // on after a failed command, and the message shows which one it was.
        EXPECT_EQ(r.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << r.err.toStdString();
        return r;
    };
    ok({u"init"_qs});
    ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"週刊"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs, u"p@example.jp"_qs});
    ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"a@example.jp"_qs, u"--consent"_qs,
        u"電話で申し込み"_qs, u"--note"_qs, u"2024年6月1日 受付"_qs});
    const QString csv = dir.filePath(u"list.csv"_qs);
    // The line h is the heading the import skips; the order M,A reads the first column as the name
    // and the second as the address.
    WriteText(csv, u"h\nb,b@example.jp\n"_qs);
    ok({u"import"_qs, csv, u"--magazine"_qs, u"1"_qs, u"--order"_qs, u"M,A"_qs, u"--consent"_qs, u"申込用紙"_qs});

    const test::CliResult all = ok({u"consent"_qs, u"list"_qs, u"--magazine"_qs, u"週刊"_qs});
    // The output ends in a line break, which would otherwise add an empty last piece. What remains
    // is the heading and one event for each of the two members.
    const QStringList lines = all.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << all.out.toStdString();
    EXPECT_EQ(lines[0], u"UserIdx\tUserName\tUserAdrs\t日時\t内容\t同意の取得方法\tメモ\t取得元\t確認の Message-ID\t表示した文\t状態"_qs);
    // The time of the event is now and cannot be known beforehand, so the line is checked from
    // both ends around it. The two tabs after the number enclose the empty name.
    EXPECT_TRUE(lines[1].startsWith(u"1\t\ta@example.jp\t"_qs)) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u"\tメンバー追加\t電話で申し込み\t2024年6月1日 受付\t\t\t\t在籍"_qs)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(u"\tインポートで追加\t申込用紙\t\tlist.csv\t\t\t在籍"_qs)) << lines[2].toStdString();
    EXPECT_TRUE(all.err.isEmpty()) << "both members agreed in a known way: " << all.err.toStdString();
    const test::CliResult one = ok({u"consent"_qs, u"list"_qs, u"--magazine"_qs, u"1"_qs, u"--member"_qs, u"2"_qs});
    EXPECT_EQ(one.out.count(u'\n'), 2) << one.out.toStdString();

    // Exit code 1 stands for a request that was understood but not carried out, 2 for arguments
    // that cannot be used. The prune with a valid date but no --yes belongs to the first kind: its
    // question gets no answer, since run passes empty input.
    const struct {
        QStringList arguments;
        int exitCode;
        const char16_t* message;
    } refusals[] = {
        {{u"consent"_qs, u"list"_qs, u"--magazine"_qs, u"1"_qs, u"--member"_qs, u"9"_qs}, 1, u"メンバー 9 の記録はありません"},
        {{u"consent"_qs, u"list"_qs, u"--magazine"_qs, u"3"_qs}, 1, u"その名前または番号のマガジンはありません: 3"},
        {{u"consent"_qs, u"prune"_qs, u"--before"_qs, u"yesterday"_qs}, 2, u"--before には日付を"},
        {{u"consent"_qs, u"prune"_qs, u"--before"_qs, u"20240101"_qs}, 1, u"より前にいなくなったメンバーの同意の記録を削除します"},
        {{u"import"_qs, csv, u"--magazine"_qs, u"1"_qs, u"--consent"_qs, u" "_qs}, 2, u"同意の取得方法を選ぶか入力してください"},
        {{u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"c@example.jp"_qs, u"--note"_qs, u"一\n二"_qs},
         2, u"制御文字"},
    };
    for (const auto& r : refusals) {
        const test::CliResult result = run(r.arguments);
        EXPECT_EQ(result.exitCode, r.exitCode) << r.arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.err.contains(QString::fromUtf16(r.message))) << result.err.toStdString();
    }

    // The magazine goes, its record stays: listed by its number, and a prune within the
    // month takes nothing.
    ok({u"magazine"_qs, u"delete"_qs, u"--magazine"_qs, u"1"_qs, u"--yes"_qs});
    // The magazine's name went with it, so the record is asked for by number. Two members with two
    // events each give four lines marked 削除済み, and two of the four are マガジンの削除.
    const test::CliResult gone = ok({u"consent"_qs, u"list"_qs, u"--magazine"_qs, u"1"_qs, u"--format"_qs, u"csv"_qs});
    EXPECT_EQ(gone.out.count(u"マガジンの削除"_qs), 2) << gone.out.toStdString();
    EXPECT_EQ(gone.out.count(u"削除済み"_qs), 4) << gone.out.toStdString();
    EXPECT_TRUE(gone.err.contains(u"マガジン 1 は削除されています"_qs)) << gone.err.toStdString();
    // Tomorrow as the date puts today's deletions before it, which leaves the month as the only
    // reason to keep the two records.
    const test::CliResult pruned =
        ok({u"consent"_qs, u"prune"_qs, u"--before"_qs, QDate::currentDate().addDays(1).toString(u"yyyy-MM-dd"_qs),
            u"--yes"_qs});
    EXPECT_EQ(pruned.out, u"0 人分の同意の記録 (0 件) を削除しました。いなくなってから 1 か月たっていない 2 人分の記録は残しました。\n"_qs);
}

}  // namespace
