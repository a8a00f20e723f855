/*
 * Checks how magazines are numbered, stored, listed, validated and deleted in a temporary store,
 * plus the helpers behind the magazine dialog and the send page. Tests that touch the store use
 * the MagazinesTest fixture; the others look only at the schema, captions, default names or the
 * signature folder. Valid() supplies a record that passes validation, and tests change the part
 * they are about. The deletion test writes rows by walking the schema and counts them by walking
 * the deletion's own table list; a separate schema test keeps those two in step.
 */
#include "compose/Signatures.h"
#include "mainwindow/Magazines.h"
#include "platform/Folders.h"
#include "store/ConsentRecord.h"
#include "store/MagazineData.h"
#include "store/Preferences.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace yorukana;

namespace {

// The addressee and signature stay unset because validation treats both as optional. In Add mode
// the record passes only while no stored magazine has the same name, so tests that insert several
// pass their own names.
MagazineRecord Valid(const QString& name = u"週刊ヨルカナ"_qs)
{
    MagazineRecord r;
    r.name = name;
    r.owner = u"発行者"_qs;
    r.address = u"pub@example.jp"_qs;
    r.fieldNames = DefaultFieldNames();
    return r;
}

// Writes the row with plain SQL, past the member code and its checks, so members can share one
// address. A sleep of 1 makes the member paused.
void AddMember(int magIdx, int userIdx, int sleep = 0)
{
    Query q;
    q.add(u"insert into MagUser (MagIdx, UserIdx, UserAdrs, Sleep) values (:m, :u, 'a@example.jp', :s)"_qs);
    q.bind(u":m"_qs, magIdx);
    q.bind(u":u"_qs, userIdx);
    q.bind(u":s"_qs, sleep);
    q.execute();
}

class MagazinesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each starts with its own store and
    // can rely on the first magazine getting number 1.
    test::TempStore store;
};

// A magazine's number is named in the List-Id, the Message-IDs and the unsubscribe tokens
// of the mail already sent: a new magazine under it would take over its bounces and
// requests to stop.
TEST_F(MagazinesTest, NumbersStartAtOneAndAreNeverGivenTwice)
{
    EXPECT_EQ(InsertMagazine(Valid(u"a"_qs)), 1);
    EXPECT_EQ(InsertMagazine(Valid(u"b"_qs)), 2);
    EXPECT_EQ(InsertMagazine(Valid(u"c"_qs)), 3);
    // With 3 gone the highest magazine row is 2, and "highest row plus one" would give 3 again.
    // Expecting 4 means numbers once given must be remembered apart from the rows.
    DeleteMagazine(3);
    EXPECT_EQ(InsertMagazine(Valid(u"d"_qs)), 4) << "the highest number was given out again";
    DeleteMagazine(1);
    EXPECT_EQ(InsertMagazine(Valid(u"e"_qs)), 5) << "a gap below the highest was filled";
    // Rows an older program left when it deleted a magazine keep their number taken too.
    ExecuteSql(u"insert into MagInfo (MagIdx, MagCnt) values (9, 1)"_qs);
    // The highest number given so far is 5, and 9 occurs only in MagInfo. Getting 10 shows that
    // numbering also looks at tables other than Magzine.
    EXPECT_EQ(InsertMagazine(Valid(u"f"_qs)), 10) << "a new magazine took over rows left under its number";
}

TEST_F(MagazinesTest, NewMagazineGetsTheDefaultColumnsOverAStaleValue)
{
    // The preference is keyed by magazine number, so it has to be written under 1, the number the
    // next insert gets in an empty store. The insert must overwrite it, not just fill in a missing
    // value.
    Preferences().setText(MemberOrderName(1), u"S:1,"_qs);  // left by a deleted magazine 1
    const int magIdx = InsertMagazine(Valid());
    EXPECT_EQ(Preferences().text(MemberOrderName(magIdx)), QString::fromLatin1(kDefaultMemberOrder));
}

TEST_F(MagazinesTest, ListIsInNumberOrderWithCountsIncludingPausedAndSkipsRowsWithoutNumber)
{
    InsertMagazine(Valid(u"first"_qs));
    InsertMagazine(Valid(u"second"_qs));
    ExecuteSql(u"insert into Magzine (MagIdx, MagName) values (NULL, 'no number')"_qs);
    AddMember(2, 1);
    // Magazine 2 now has one active and one paused member, so a count that left out paused members
    // would give 1 instead of 2.
    AddMember(2, 2, 1);
    AddMember(1, 1);
    const std::vector<MagazineListRow> rows = ReadMagazineList();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].magIdx, 1);
    EXPECT_EQ(rows[0].name, u"first");
    EXPECT_EQ(rows[0].memberCount, 1);
    EXPECT_EQ(rows[1].memberCount, 2) << "paused members count";
}

TEST_F(MagazinesTest, RecordRoundTripsWithNullSignature)
{
    MagazineRecord r = Valid();
    r.atena = u"読者様"_qs;
    // Differs from the default name, so the comparison below fails if reading back falls back to
    // the defaults.
    r.fieldNames[3] = u"ポイント"_qs;
    r.useUserName = true;
    const int magIdx = InsertMagazine(r);
    std::optional<MagazineRecord> back = ReadMagazine(magIdx);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->sign.has_value());
    // Looks at the column itself: an empty string stored in place of NULL is caught here even if
    // reading turned both into "no value".
    EXPECT_EQ(SelectInteger(u"select count(*) from Magzine where Sign is null"_qs), 1) << "no file chosen is NULL";
    EXPECT_EQ(back->fieldNames, r.fieldNames);
    EXPECT_TRUE(back->useUserName);
    EXPECT_EQ(back->atena, r.atena);

    r.sign = u"署名.txt"_qs;
    r.name = u"改名"_qs;
    UpdateMagazine(magIdx, r);
    EXPECT_EQ(ReadMagazine(magIdx)->sign, u"署名.txt"_qs);
    EXPECT_EQ(LoadMagazineFields(magIdx).currentSign, u"署名.txt");
}

TEST_F(MagazinesTest, EditByNameLoadsTheFirstRowTheStoreReturns)
{
    const int first = InsertMagazine(Valid(u"Same"_qs));
    const int second = InsertMagazine(Valid(u"other"_qs));
    MagazineRecord renamed = Valid(u"same"_qs);  // edit mode: no duplicate check
    EXPECT_FALSE(ValidateMagazine(renamed, MagazineDialogMode::Edit));
    UpdateMagazine(second, renamed);
    // Magazines 1 "Same" and 2 "same" both match "SAME" once ASCII case is ignored, so the lookup
    // has two candidates and must settle on number 1.
    EXPECT_EQ(ReadMagazineByName(u"SAME"_qs)->magIdx, first);
    EXPECT_FALSE(ReadMagazineByName(u"none"_qs));
}

TEST_F(MagazinesTest, MissingMagazineLeavesFieldsEmpty)
{
    const MagazineFields fields = LoadMagazineFields(42);
    EXPECT_FALSE(fields.found);
    // The lists keep their seven entries even when nothing is found, so code that indexes them by
    // field stays in range. The captions are wholly empty too, not a bare ending such as "をON".
    EXPECT_EQ(fields.fieldNames, QStringList(7, QString()));
    EXPECT_EQ(fields.sendCaptions, QStringList(7, QString()));
    EXPECT_TRUE(fields.currentSign.isEmpty());
}

TEST(SendPageCaptions, EachBoxTakesItsOwnFieldName)
{
    // Seven different letters make a swapped position visible: the first three are flags, the next
    // two counters, the last two dates, and each kind has its own ending.
    const QStringList names = {u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs, u"E"_qs, u"F"_qs, u"G"_qs};
    EXPECT_EQ(SendPageCaptions(names), (QStringList{u"AをON"_qs, u"BをON"_qs, u"CをON"_qs, u"Dを加算"_qs,
                                                    u"Eを加算"_qs, u"Fを今日の日付"_qs, u"Gを今日の日付"_qs}));
}

// A row of every table, with number and text columns filled, for the magazine.
void FillEveryTableFor(int magIdx)
{
    // Walking the schema instead of naming tables means a table added later is filled, and so
    // tested, without a change here.
    for (const TableDef& t : StoreSchema()) {
        QStringList columns, values;
        bool ofMagazine = false;
        for (const ColumnDef& c : t.columns) {
            ofMagazine = ofMagazine || QLatin1String(c.name) == QLatin1String("MagIdx");
            columns << QString::fromLatin1(c.name);
            const bool number = QLatin1String(c.kind) == QLatin1String("integer");
            // MagIdx is tested first because it must carry the magazine's number and not the
            // filler 1 that other integer columns get.
            values << (QLatin1String(c.name) == QLatin1String("MagIdx") ? QString::number(magIdx)
                       : number                                          ? u"1"_qs
                                                                         : u"'x@example.jp'"_qs);
        }
        if (!ofMagazine)
            continue;
        ExecuteSql(u"insert into "_qs + QLatin1String(t.name) + u" (" + columns.join(u", ") + u") values ("
                   + values.join(u", ") + u')');
    }
    // CommonTBL rows name their magazine in key2, so the loop above does not reach them; one row
    // is added for each kind that belongs to a magazine.
    for (const int kind : MagazineCommonKinds())
        ExecuteSql(u"insert into CommonTBL (key1, key2, str1) values ("_qs + QString::number(kind) + u", "
                   + QString::number(magIdx) + u", 'x')");
}

// The rows a deletion removes: all but those of the tables that outlive the magazine.
qint64 RowsOf(int magIdx)
{
    qint64 rows = 0;
    // Table and column names are joined into the text because SQL can bind only values; the
    // magazine number is bound.
    for (const MagazineTable& t : MagazineTables())
        if (!t.outlivesMagazine)
            rows += SelectInteger(u"select count(*) from "_qs + QLatin1String(t.table) + u" where "
                              + QLatin1String(t.column) + u" = ?", magIdx);
    for (const int kind : MagazineCommonKinds())
        rows += SelectInteger(u"select count(*) from CommonTBL where key1 = "_qs + QString::number(kind)
                                  + u" and key2 = ?",
                              magIdx);
    return rows;
}

// Every table that holds a magazine's number belongs to the list the deletion walks: a
// table added later and left out would keep rows for a magazine that is gone.
TEST(MagazineData, EveryTableWithAMagazineNumberGoesWithTheMagazine)
{
    for (const TableDef& t : StoreSchema()) {
        const bool hasNumber = std::any_of(t.columns.begin(), t.columns.end(), [](const ColumnDef& c) {
            return QLatin1String(c.name) == QLatin1String("MagIdx");
        });
        const bool listed = std::any_of(MagazineTables().begin(), MagazineTables().end(), [&](const MagazineTable& m) {
            return QLatin1String(m.table) == QLatin1String(t.name);
        });
        // Equality checks both directions: a table with MagIdx that is missing from the list
        // fails, and so does a listed table without that column.
        EXPECT_EQ(listed, hasNumber) << t.name;
    }
}

TEST_F(MagazinesTest, DeleteRemovesEverythingStoredForTheMagazineInOneGo)
{
    const int magIdx = InsertMagazine(Valid());
    const int other = InsertMagazine(Valid(u"other"_qs));
    ExecuteSql(u"update MagUser set Sleep = 0"_qs);
    FillEveryTableFor(magIdx);
    FillEveryTableFor(other);
    // A paused member deleted with its magazine leaves no suppression row behind either.
    ExecuteSql(u"update MagUser set Sleep = 1"_qs);
    // Counted after both magazines are filled and before the deletion, so the later comparison
    // shows only what the deletion did.
    const qint64 otherRows = RowsOf(other);
    DeleteMagazine(magIdx);
    EXPECT_EQ(RowsOf(magIdx), 0) << "rows of the deleted magazine stayed";
    EXPECT_EQ(RowsOf(other), otherRows) << "another magazine lost rows";
    // The consent record stays, the law's month after the last mail, and says why its
    // member left.
    Query q;
    // The filler put 1 in the integer columns, so its consent row reads "1:1". The deletion then
    // adds a row for member 1 with the MagazineDeleted event. RowsOf leaves out tables that
    // outlive the magazine, so this record needs its own check. Ordering by rowid in the inner
    // select puts the filler's row first.
    q.setText(u"select group_concat(UserIdx || ':' || Event, ' ') from (select * from ConsentEvent"
              u" where MagIdx = ? order by rowid)"_qs);
    q.bind(1, magIdx);
    q.open();
    EXPECT_EQ(q.text(0), u"1:1 1:"_qs + QString::number(int(ConsentEvent::MagazineDeleted)))
        << "the record of a deleted magazine's member went, or its leaving was not written";
    EXPECT_EQ(DeleteMagazineQuestion(u"週刊"_qs), u"「週刊」を削除します。よろしいですか？");
}

TEST_F(MagazinesTest, ChecksRunInOrderWithTheirMessagesAndFields)
{
    InsertMagazine(Valid(u"Taken"_qs));
    // Each kanji takes two bytes in CP932, so 32 of them land exactly on the limit of 64, and one
    // more "a" makes 65.
    const QString kanji32 = QString(32, QChar(u'漢'));  // 64 bytes
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Becomes 64 emoji, which are 128 UTF-16 units and 256 UTF-8 bytes. Passing a limit of 64 is
    // possible only if each emoji counts as one.
    QString emoji64;
    for (int i = 0; i < 64; ++i)
        emoji64 += emoji;

    struct Case {
        std::function<void(MagazineRecord&)> change;
        MagazineDialogMode mode;
        QString message;  // empty: accepted
        // Compared only when a message is expected. The duplicate-name refusal has a message but
        // names no field, so None does not by itself mean accepted.
        MagazineField field;
        const char* fault;
    };
    using M = MagazineDialogMode;
    using F = MagazineField;
    const Case cases[] = {
        {[](MagazineRecord& r) { r = MagazineRecord(); r.fieldNames = QStringList(7, QString()); }, M::Add,
         u"マガジン名が未入力です。"_qs, F::Name, "all empty: the name is checked first"},
        {[](MagazineRecord& r) { r.owner.clear(); r.address.clear(); }, M::Add, u"発行者名が未入力です。"_qs, F::Owner,
         "publisher before address"},
        {[](MagazineRecord& r) { r.address.clear(); }, M::Add, u"メールアドレスが未入力です。"_qs, F::Address, "address"},
        {[](MagazineRecord& r) { r.address = u"   "_qs; }, M::Add, {}, F::None, "blanks are content"},
        {[](MagazineRecord& r) { r.fieldNames[0].clear(); r.fieldNames[6].clear(); }, M::Add,
         u"フラグ１名称が未入力です。"_qs, F::Flag1Name, "first empty field name"},
        {[](MagazineRecord& r) { r.fieldNames[3].clear(); }, M::Add, u"数字１名称が未入力です。"_qs, F::Count1Name,
         "counter names use the label 数字"},
        {[](MagazineRecord& r) { r.fieldNames[4].clear(); }, M::Edit, u"数字２名称が未入力です。"_qs, F::Count2Name,
         "full-width ２ in the label"},
        {[](MagazineRecord& r) { r.fieldNames[6].clear(); }, M::Add, u"日付２名称が未入力です。"_qs, F::Date2Name, "date 2"},
        {[](MagazineRecord& r) { r.atena.clear(); r.sign.reset(); }, M::Add, {}, F::None, "addressee and signature optional"},
        {[&](MagazineRecord& r) { r.name = kanji32; }, M::Add, {}, F::None, "64 bytes fit"},
        {[&](MagazineRecord& r) { r.name = kanji32 + u"a"; }, M::Add, u"マガジン名は64バイト以内で入力してください。"_qs,
         F::Name, "65 bytes refused"},
        {[&](MagazineRecord& r) { r.name = emoji64; }, M::Add, {}, F::None, "no CP932 form counts as one byte"},
        {[](MagazineRecord& r) { r.address = QString(129, u'a'); }, M::Add,
         u"メールアドレスは128バイト以内で入力してください。"_qs, F::Address, "address limit 128"},
        {[](MagazineRecord& r) { r.fieldNames[5] = QString(17, u'日'); }, M::Add,
         u"日付１は32バイト以内で入力してください。"_qs, F::Date1Name, "field names limit 32"},
        {[](MagazineRecord& r) { r.name = u"TAKEN"_qs; }, M::Add, u"同じ名前のマガジン名がすでに存在します。"_qs, F::None,
         "duplicate name, ASCII case ignored"},
        {[](MagazineRecord& r) { r.name = u"TAKEN"_qs; }, M::Edit, {}, F::None, "edit makes no duplicate check"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh valid record, so one case's change cannot leak into the
        // next.
        MagazineRecord r = Valid();
        c.change(r);
        const std::optional<MagazineProblem> problem = ValidateMagazine(r, c.mode);
        if (c.message.isEmpty()) {
            // The text after << is evaluated only when the expectation fails, that is, when there
            // is a problem to read the message from.
            EXPECT_FALSE(problem) << c.fault << ": " << problem->message.toStdString();
        } else {
            // A fatal check, since the next lines dereference the problem.
            ASSERT_TRUE(problem) << c.fault;
            EXPECT_EQ(problem->message, c.message) << c.fault;
            EXPECT_EQ(problem->field, c.field) << c.fault;
        }
    }
}

TEST(MagazineDialog, DefaultsKeepTheirExactText)
{
    // The comparison is exact down to digit width: the fifth name ends in a half-width 2, while
    // the other names use full-width digits.
    EXPECT_EQ(DefaultFieldNames(), (QStringList{u"フラグ１"_qs, u"フラグ２"_qs, u"フラグ３"_qs, u"数字１"_qs, u"数字2"_qs,
                                                u"日付１"_qs, u"日付２"_qs}));
}

TEST(MagazineDialog, SignatureListHoldsTxtFilesOnlyAndFindsTheStoredOne)
{
    const QString folder = DataFolder() + u"sign";
    // The folder must exist first, because opening a QFile for writing does not create missing
    // directories.
    ASSERT_TRUE(EnsureFolder(folder));
    for (const QString& name : {u"通常.txt"_qs, u"b.txt"_qs, u"memo.doc"_qs}) {
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList files = ListSignatureFiles();
    // Sorted so that the check does not depend on the order in which the files are listed.
    files.sort();
    EXPECT_EQ(files, (QStringList{u"b.txt"_qs, u"通常.txt"_qs}));
    // An index has meaning only within the list passed in, so the expected value is looked up in
    // the same listing instead of being a fixed number.
    EXPECT_EQ(SignatureIndex(ListSignatureFiles(), u"通常.txt"_qs), ListSignatureFiles().indexOf(u"通常.txt"_qs));
    EXPECT_EQ(SignatureIndex(ListSignatureFiles(), u"deleted.txt"_qs), -1) << "a vanished file chooses none";
    EXPECT_EQ(SignatureIndex(ListSignatureFiles(), std::nullopt), -1);
    // The folder lies in the data folder, not in a per-test store, so it is removed to keep these
    // files out of other tests.
    QDir(folder).removeRecursively();
}

}  // namespace
