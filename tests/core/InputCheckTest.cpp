// Text that must never be stored: control characters in the member's address, name and
// home page, and in the magazine's sender and addressee (they all reach mail headers or
// SMTP commands); and home pages that are no web pages.

#include "mainwindow/Magazines.h"
#include "members/AddressText.h"
#include "members/HomePage.h"
#include "members/MemberStore.h"
#include "platform/PlainText.h"

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Feeds hand-picked strings to the validators and compares both the verdict and the exact Japanese
// message, so a reworded message fails here too. The member, magazine and home page tests walk
// tables of cases, and the first test sweeps the control character ranges directly. The member
// table goes through two entry points, one that also names the field to focus and one that returns
// the message alone, which keeps both in step. With() joins its pieces around a separate QChar
// because fromUtf16 stops at a terminating zero, so a NUL inside a literal would cut the text
// short.
QString With(const char16_t* before, char16_t c, const char16_t* after = u"")
{
    return QString::fromUtf16(before) + QChar(c) + QString::fromUtf16(after);
}

TEST(ControlCharacters, EveryC0AndC1ControlAndDelAndNothingElse)
{
    // Starts at NUL and puts the control between two letters; the next loop puts it last, so a
    // check that looks at one place alone fails in one of the two.
    for (char16_t c = 0; c < 0x20; ++c)
        EXPECT_TRUE(HasControlCharacter(With(u"a", c, u"b"))) << int(c);
    for (char16_t c = 0x7f; c <= 0x9f; ++c)
        EXPECT_TRUE(HasControlCharacter(With(u"a", c))) << int(c);
    // Neighbours of the refused ranges must pass: the space just after C0, ~ (0x7E) just before
    // DEL and U+00A0 just after 0x9F. Surrogate pairs and the empty text must pass as well.
    for (const char16_t* fine : {u"", u"taro@example.jp", u"山田 太郎", u"ｱｲｳ", u"𠮷😀", u"\u00a0\u3000~"})
        EXPECT_FALSE(HasControlCharacter(QString::fromUtf16(fine))) << QString::fromUtf16(fine).toStdString();
}

TEST(ControlCharacters, RefusedInEveryMemberTextWithTheFieldToFocus)
{
    const QString wrongAddress = u"メールアドレスが間違っています。確認してください。"_qs;
    const QString badName = u"名前に改行やタブなどの制御文字は使えません。"_qs;
    const QString badUrl = u"urlに改行やタブなどの制御文字は使えません。"_qs;
    // An empty field means the texts are accepted, and the message is then empty too.
    struct Case {
        QString name, address, url;
        std::optional<MemberTextField> field;
        QString message;
        const char* fault;
    };
    const Case cases[] = {
        {{}, u"a@example.jp>\r\nRCPT TO:<b@example.org"_qs, {}, MemberTextField::Address, wrongAddress,
         "an SMTP command smuggled into an address"},
        {{}, With(u"a@example.jp", 0), {}, MemberTextField::Address, wrongAddress, "NUL after the address"},
        {{}, With(u"a", 0x7f, u"@example.jp"), {}, MemberTextField::Address, wrongAddress, "DEL in the address"},
        {{}, u"a\t@example.jp"_qs, {}, MemberTextField::Address, wrongAddress, "a tab in the address"},
        {u"山田\r\nBcc: x@example.org"_qs, u"a@example.jp"_qs, {}, MemberTextField::Name, badName,
         "a header line smuggled into a name"},
        {With(u"山田", 0x85), u"a@example.jp"_qs, {}, MemberTextField::Name, badName, "a C1 line break in a name"},
        {{}, u"a@example.jp"_qs, u"http://example.jp/\n"_qs, MemberTextField::Url, badUrl, "a line break in a url"},
        {u"山田\n"_qs, u""_qs, u"x\n"_qs, MemberTextField::Address, u"メールアドレスが未入力です。"_qs,
         "the address is checked first"},
        {u"山田 太郎"_qs, u"a@example.jp"_qs, u"http://example.jp/"_qs, std::nullopt, {}, "clean texts pass"},
        // Values as long as the store keeps pass; one character more is refused.
        {u"𠮷"_qs.repeated(256), QString(243, u'a') + u"@example.jp", u"http://x.jp/" + QString(2036, u'a'), std::nullopt,
         {}, "values at their limits refused"},
        {QString(257, u'名'), u"a@example.jp"_qs, {}, MemberTextField::Name, u"名前は 256 文字までです。"_qs,
         "a name past its limit stored"},
        {{}, QString(244, u'a') + u"@example.jp", {}, MemberTextField::Address,
         u"メールアドレスは 254 文字までです。"_qs, "an address past its limit stored"},
        {{}, u"a@example.jp"_qs, u"http://x.jp/" + QString(2037, u'a'), MemberTextField::Url, u"urlは 2048 文字までです。"_qs,
         "a url past its limit stored"},
    };
    for (const Case& c : cases) {
        MemberValues v;
        v.name = c.name;
        v.address = c.address;
        v.url = c.url;
        const std::optional<MemberTextProblem> problem = ValidateMemberTexts(v);
        // Has to stop the test on a mismatch, since both optionals are dereferenced below once a
        // problem is present.
        ASSERT_EQ(problem.has_value(), c.field.has_value()) << c.fault;
        if (problem) {
            EXPECT_EQ(problem->field, *c.field) << c.fault;
            EXPECT_EQ(problem->message, c.message) << c.fault;
        }
        // This entry point returns a plain string, so acceptance shows as an empty message, which
        // equals the default QString of the passing rows.
        EXPECT_EQ(ValidateMemberValues(v), c.message) << c.fault << " (the command line's check)";
    }
}

TEST(ControlCharacters, RefusedByTheImportsAddressCheck)
{
    // The plain address is the control: without it, a check that refused everything would pass
    // this test.
    EXPECT_TRUE(IsImportableAddress(u"a@example.jp"));
    EXPECT_FALSE(IsImportableAddress(u"a@example.jp\r\nRCPT TO:<b@example.org>"));
    EXPECT_FALSE(IsImportableAddress(With(u"a@example.jp", 0)));
}

TEST(ControlCharacters, RefusedInTheMagazinesSenderAndAddressee)
{
    struct Case {
        MagazineField field;
        QString text;
        QString message;
    };
    const Case cases[] = {
        {MagazineField::Owner, u"発行者\r\nBcc: x@example.org"_qs, u"発行者名に改行やタブなどの制御文字は使えません。"_qs},
        {MagazineField::Address, u"p@example.jp\r\nRCPT TO:<x@example.org>"_qs,
         u"メールアドレスが間違っています。確認してください。"_qs},
        {MagazineField::Atena, With(u"読者", 0), u"メール宛名に改行やタブなどの制御文字は使えません。"_qs},
    };
    for (const Case& c : cases) {
        // Each round begins with a fresh record whose name, owner, address and field names are
        // filled in, then spoils one field, so the reported problem can come from that field
        // alone.
        MagazineRecord r;
        r.name = u"週刊"_qs;
        r.owner = u"発行者"_qs;
        r.address = u"p@example.jp"_qs;
        r.fieldNames = DefaultFieldNames();
        (c.field == MagazineField::Owner ? r.owner : c.field == MagazineField::Address ? r.address : r.atena) = c.text;
        const std::optional<MagazineProblem> problem = ValidateMagazine(r, MagazineDialogMode::Edit);
        ASSERT_TRUE(problem) << c.text.toStdString();
        EXPECT_EQ(problem->message, c.message);
        EXPECT_EQ(problem->field, c.field);
    }
}

TEST(HomePages, OnlyWebPagesAreOpened)
{
    struct Case {
        const char16_t* stored;
        const char* opened;  // nullptr: refused
    };
    const Case cases[] = {
        {u"http://example.jp/~taro/", "http://example.jp/~taro/"},
        {u"https://example.jp/", "https://example.jp/"},
        {u"HTTP://Example.JP/", "http://example.jp/"},
        {u"www.example.jp", "http://www.example.jp"},
        {u" http://example.jp/ ", "http://example.jp/"},
        {u"/usr/bin/xterm", nullptr},
        {u"file:///usr/bin/xterm", nullptr},
        {u"~/.bashrc", nullptr},
        {u"./run.sh", nullptr},
        {u"javascript:alert(1)", nullptr},
        {u"mailto:a@example.jp", nullptr},
        {u"ftp://example.jp/", nullptr},
        {u"smb://server/share", nullptr},
        {u"http:/usr/bin/xterm", nullptr},
        {u"http://", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url = WebPageUrl(QString::fromUtf16(c.stored));
        // An empty optional never equals a QUrl, so a wrongly refused page fails here without
        // being dereferenced. In the other branch url is dereferenced in the failure message
        // alone, which is evaluated when url holds a value.
        if (c.opened)
            EXPECT_EQ(url, QUrl(QString::fromLatin1(c.opened))) << QString::fromUtf16(c.stored).toStdString();
        else
            EXPECT_FALSE(url) << QString::fromUtf16(c.stored).toStdString() << " -> " << url->toString().toStdString();
    }
}

TEST(HomePages, EmptyOnesSkippedRefusedOnesNamedInOneWarning)
{
    const HomePagePlan plan =
        PlanHomePages({u"http://a.example.jp/"_qs, QString(), u"/usr/bin/xterm"_qs, u"https://c.example.jp/"_qs});
    // The accepted pages keep the order in which they were given.
    EXPECT_EQ(plan.toOpen, (QList<QUrl>{QUrl(u"http://a.example.jp/"_qs), QUrl(u"https://c.example.jp/"_qs)}));
    EXPECT_TRUE(plan.warning.contains(u"/usr/bin/xterm")) << plan.warning.toStdString();
    // A blank home page is skipped silently, so it must not raise a warning.
    EXPECT_TRUE(PlanHomePages({u"http://a.example.jp/"_qs, QString()}).warning.isEmpty());

    // Of 25 refused entries the warning names 10 and counts the other 25 - 10 = 15. Identical
    // entries are not merged, or the count would come out lower.
    QStringList many(25, u"file:///x"_qs);
    const HomePagePlan long_ = PlanHomePages(many);
    EXPECT_TRUE(long_.toOpen.isEmpty());
    EXPECT_EQ(long_.warning.count(u"file:///x"), 10) << "a long list is cut short";
    EXPECT_TRUE(long_.warning.endsWith(u"ほか 15 件")) << long_.warning.toStdString();
}

}  // namespace
