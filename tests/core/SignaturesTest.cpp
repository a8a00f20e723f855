// Signature files: names that could leave the folder are refused, the text goes to disk
// in CP932 as given, and comes back with CR LF line ends.

#include "compose/Insertions.h"
#include "compose/Signatures.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Works on real files in the sign folder and compares the raw bytes on disk with the text handed
// in or read back. Each test starts with an empty folder and removes it at the end, so a listing
// can be compared whole. Bytes and Put go round the save and load functions: one shows what a save
// really wrote, the other plants content a save would not produce. The last test follows a stored
// signature into the text inserted in a body.
class SignaturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A run cut off before TearDown leaves its files behind, and they would turn up in the
        // listings.
        QDir(SignatureFolder()).removeRecursively();
        ASSERT_TRUE(EnsureFolder(SignatureFolder()));
    }
    void TearDown() override { QDir(SignatureFolder()).removeRecursively(); }

    static QByteArray Bytes(const QString& name)
    {
        QFile f(SignaturePath(name));
        // The marker keeps a missing file apart from an empty one when a comparison fails.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void Put(const QString& name, const QByteArray& bytes)
    {
        QFile f(SignaturePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(SignaturesTest, PathIsTheSignFolderOfTheDataFolderAndTheName)
{
    EXPECT_EQ(SignaturePath(u"通常.txt"_qs), DataFolder() + u"sign/通常.txt");
}

TEST_F(SignaturesTest, NamesThatCouldLeaveTheFolderAreRefusedAndNothingIsWritten)
{
    const struct {
        QString name;
        const char* what;
    } refused[] = {
        {u""_qs, "empty"},
        {u"."_qs, "the folder itself"},
        {u".."_qs, "the parent"},
        {u"../escape.txt"_qs, "parent by slash"},
        {u"..\\escape.txt"_qs, "parent by backslash"},
        {u"sub/a.txt"_qs, "a subfolder"},
        {u"/tmp/abs.txt"_qs, "an absolute path"},
        {u"a\nb.txt"_qs, "a line break"},
        {u"a\tb.txt"_qs, "a tab"},
        {u"a\u0000b.txt"_qs, "a NUL"},
        {u"a\u007fb.txt"_qs, "DEL"},
    };
    // The literals carry their length, so the name with the NUL arrives whole, all 7 characters,
    // and is not cut to "a".
    for (const auto& c : refused) {
        EXPECT_FALSE(IsSignatureName(c.name)) << c.what;
        EXPECT_THROW(SaveSignature(c.name, u"x"_qs), SignatureNameError) << c.what;
        EXPECT_THROW(LoadSignature(c.name), SignatureNameError) << c.what;
        // EXPECT_THROW swallows the exception, so the save runs once more to read its text. The
        // name error must derive from Error, or it would leave the test here.
        try {
            SaveSignature(c.name, u"x"_qs);
        } catch (const Error& e) {
            EXPECT_FALSE(e.text().isEmpty()) << c.what;
        }
    }
    // From inside sign/, "../escape.txt" would land in the data folder itself.
    EXPECT_FALSE(QFile::exists(DataFolder() + u"escape.txt"));
    EXPECT_TRUE(ListSignatureFiles().isEmpty());
    EXPECT_TRUE(QDir(SignatureFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // Two dots are refused as a whole name but not as the start of a longer one.
    for (const QString& fine : {u"通常.txt"_qs, u"..hidden.txt"_qs, u"a b.txt"_qs, u"署名 (2).txt"_qs})
        EXPECT_TRUE(IsSignatureName(fine)) << fine.toStdString();
}

TEST_F(SignaturesTest, SavedTextIsCp932WithCrLfAndNothingAddedAndLoadsBack)
{
    const QString text = u"夜加奈 花子\r\nhttp://example.jp/"_qs;
    SaveSignature(u"通常.txt"_qs, text);
    EXPECT_EQ(Bytes(u"通常.txt"_qs), ToCp932(text)) << "no final line break is added";
    EXPECT_EQ(LoadSignature(u"通常.txt"_qs), text);

    // The editor hands over LF line ends; the file holds CR LF.
    SaveSignature(u"通常.txt"_qs, u"一行目\n二行目\n"_qs);
    EXPECT_EQ(Bytes(u"通常.txt"_qs), ToCp932(u"一行目\r\n二行目\r\n"));
    EXPECT_EQ(ListSignatureFiles(), QStringList{u"通常.txt"_qs}) << "replaced, no second file or temp file left";
}

// 𠮷 or an emoji was saved as "?" without a word. Text CP932 cannot hold is saved as
// UTF-8 with a byte order mark and loads back as it was; other text stays CP932, its
// look-alike forms included, as mail carries them.
TEST_F(SignaturesTest, TextCp932CannotHoldIsSavedAsUtf8)
{
    const struct {
        QString text;
        bool utf8;
        const char* fault;
    } cases[] = {
        {u"𠮷田 花子\r\n"_qs, true, "a character outside the BMP saved as ?"},
        {u"よろしく 😀"_qs, true, "an emoji saved as ?"},
        {u"김민수"_qs, true, "Hangul saved as ?"},
        {u"夜加奈 ｶﾅ ① 〜"_qs, false, "plain Japanese saved as UTF-8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SaveSignature(u"s.txt"_qs, c.text), c.utf8) << c.fault;
        const QByteArray bytes = Bytes(u"s.txt"_qs);
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), c.utf8) << c.fault;
        // No text above holds a question mark, and neither encoding uses that byte inside a longer
        // character, so one found here is a lost character.
        EXPECT_FALSE(bytes.contains('?')) << c.fault;
        // CP932 has one code for look-alikes such as 〜, so that row may load back as a different
        // code point and is not compared.
        if (c.utf8) {
            EXPECT_EQ(LoadSignature(u"s.txt"_qs), c.text) << c.fault;
        }
    }
}

TEST_F(SignaturesTest, LoadMakesEveryLineEndCrLfAndReadsUtf8Too)
{
    Put(u"mixed.txt"_qs, "a\nb\rc\r\nd\n");
    // CR LF counts as one end: four ends go in, four come out, with no blank line between c and d.
    EXPECT_EQ(LoadSignature(u"mixed.txt"_qs), u"a\r\nb\r\nc\r\nd\r\n");
    // toUtf8 writes no byte order mark, so the load has to recognise UTF-8 without one.
    Put(u"utf8.txt"_qs, u"署名\n"_qs.toUtf8());
    EXPECT_EQ(LoadSignature(u"utf8.txt"_qs), u"署名\r\n");
    EXPECT_THROW(LoadSignature(u"missing.txt"_qs), FileError);
}

TEST_F(SignaturesTest, ListHoldsOnlyTxtFiles)
{
    for (const char16_t* name : {u"a.txt", u"b.TXT", u"memo.doc", u"txt", u"c.txt.bak"})
        Put(QString::fromUtf16(name), "x");
    ASSERT_TRUE(QDir(SignatureFolder()).mkdir(u"folder.txt"_qs));
    QStringList names = ListSignatureFiles();
    // Sorting keeps the test free of the order in which the listing returns names.
    names.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, (QStringList{u"a.txt"_qs, u"b.TXT"_qs}));
}

// Two lines without a final line break go into a body as two lines each ending in CR LF.
TEST_F(SignaturesTest, ASignatureIsInsertedWithEveryLineEndingInCrLf)
{
    SaveSignature(u"sig.txt"_qs, u"--\r\n夜加奈"_qs);
    EXPECT_EQ(InsertionText(InsertionEntry::Signature, QDateTime::currentDateTime(), MagazineSignatureFile(u"sig.txt"_qs)),
              u"--\r\n夜加奈\r\n");
    EXPECT_EQ(MagazineSignatureFile(u""_qs), u"") << "no signature";
    // LoadSignature throws for such a name; here it becomes the same empty value as no signature.
    EXPECT_EQ(MagazineSignatureFile(u"../../etc/passwd"_qs), u"") << "a stored name outside the folder is none";
    EXPECT_EQ(InsertionText(InsertionEntry::Signature, QDateTime::currentDateTime(), MagazineSignatureFile(u"gone.txt"_qs)),
              u"") << "a deleted file inserts nothing";
}

}  // namespace
