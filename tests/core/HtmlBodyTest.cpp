// The HTML part's body: the issue's text read as CommonMark by md4c with the rules
// Japanese mail needs, and the members' values put into the rendered HTML as text.

#include "compose/HtmlBody.h"
#include "compose/HtmlTemplates.h"
#include "platform/Error.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// The markup without its inline styles, which every element carries and no case is about.
QString Unstyled(const QString& html)
{
    // The pattern takes the space before the attribute too, so a styled p tag is left as a bare
    // one, and it stops at the first closing quote, so a following href or alt survives. It is
    // static to be compiled once; the copy below is needed because remove changes the string in
    // place.
    static const QRegularExpression style(u" style=\"[^\"]*\""_qs);
    return QString(html).remove(style);
}

// Uses a template that is nothing but the body field, so the result is the body's HTML without a
// frame. The body goes in when the layout is built and the members' values only at render, the
// order that keeps a value from being read as Markdown.
QString RenderBody(const QString& body, const HtmlInsertions& values = {})
{
    return Unstyled(HtmlLayout(u"{{body}}"_qs, body, {}).render(values));
}

// Fills the insertions as for one member, indexed by placeholder. The texts are left unescaped, as
// escaping is what the tests expect of render. A link is set only for a web URL; otherwise it
// stays empty and the address can appear as text but not as an anchor.
HtmlInsertions HtmlMemberValues(const QString& name, const QString& url = {})
{
    HtmlInsertions values;
    values[size_t(Placeholder::MemberName)].text = name;
    values[size_t(Placeholder::Url)].text = url;
    values[size_t(Placeholder::Url)].link = IsWebUrl(url) ? url : QString();
    values[size_t(Placeholder::Count1)].text = u"1,234"_qs;
    return values;
}

TEST(HtmlBodyTest, MarkdownBecomesTheHtmlReadersExpect)
{
    // Several cases depart from plain CommonMark on purpose. There, dashes or equals signs under a
    // line make it a heading, four spaces of indent make code, and a single line break shows as a
    // space; here they must give a rule, a paragraph and a br. The blank line in the loose list
    // case is what puts p tags inside its items. A refused link or image loses its element but
    // keeps its words.
    const struct {
        const char16_t* body;
        const char16_t* html;
        const char* fault;
    } cases[] = {
        {u"# 今週の話題\n\n本文です。", u"<h1>今週の話題</h1>\n<p>本文です。</p>\n", "an ATX heading stays a heading"},
        {u"一行目\n二行目\r\n三行目", u"<p>一行目<br>\n二行目<br>\n三行目</p>\n",
         "a line break would become a space between Japanese characters"},
        {u"前の段落\n-----\n次の段落", u"<p>前の段落</p>\n<hr>\n<p>次の段落</p>\n",
         "dashes under a line would make it a heading"},
        {u"お知らせ\n=====", u"<p>お知らせ</p>\n<hr>\n", "equals signs under a line would make it a heading"},
        {u"上\n＿＿＿＿＿\n下", u"<p>上</p>\n<hr>\n<p>下</p>\n", "full-width underscores are a rule"},
        {u"━━━━━━━━\n本日の目次", u"<hr>\n<p>本日の目次</p>\n", "a box-drawing line first in a paragraph"},
        {u"本文\n━━━━━━━━", u"<p>本文</p>\n<hr>\n", "a box-drawing line last in a paragraph"},
        {u"- りんご\n- みかん", u"<ul>\n<li>りんご</li>\n<li>みかん</li>\n</ul>\n", "a list"},
        {u"1. 第一\n2. 第二", u"<ol>\n<li>第一</li>\n<li>第二</li>\n</ol>\n", "a numbered list"},
        {u"> 引用です\n> 二行目", u"<blockquote>\n<p>引用です<br>\n二行目</p>\n</blockquote>\n", "a quote"},
        {u"**重要**なお知らせと*強調*", u"<p><strong>重要</strong>なお知らせと<em>強調</em></p>\n", "emphasis"},
        {u"[サイト](https://example.jp/a?b=1&c=2)",
         u"<p><a href=\"https://example.jp/a?b=1&amp;c=2\">サイト</a></p>\n", "a link"},
        {u"[危険](javascript:alert(1)) と [ファイル](file:///etc/passwd)", u"<p>危険 と ファイル</p>\n",
         "a link that runs code or opens a file"},
        {u"詳しくは https://example.jp/news/ をご覧ください",
         u"<p>詳しくは <a href=\"https://example.jp/news/\">https://example.jp/news/</a> をご覧ください</p>\n",
         "a bare URL, linked in the text part by every reader"},
        {u"![ロゴ](https://example.jp/logo.png)", u"<p><img src=\"https://example.jp/logo.png\" alt=\"ロゴ\"></p>\n",
         "an image by URL"},
        {u"![図](file:///home/a.png)", u"<p>図</p>\n", "an image from the publisher's disk"},
        {u"    字下げした行\n    もう一行", u"<p>字下げした行<br>\nもう一行</p>\n", "indented text is no code"},
        {u"```\ncode <b>\n```", u"<pre><code>code &lt;b&gt;\n</code></pre>\n", "a fenced block keeps its text"},
        {u"<b>太字</b> & <script>x</script>", u"<p>&lt;b&gt;太字&lt;/b&gt; &amp; &lt;script&gt;x&lt;/script&gt;</p>\n",
         "raw HTML of the text would vanish or run"},
        {u"𠮷野家の🍣", u"<p>𠮷野家の🍣</p>\n", "characters outside the BMP"},
        {u"#####\n本文\n####################", u"<hr>\n<p>本文</p>\n<hr>\n", "a line of number signs"},
        {u"- 一\n━━━━\n\n- 二", u"<ul>\n<li><p>一</p>\n<hr>\n</li>\n<li><p>二</p>\n</li>\n</ul>\n",
         "a rule ending a loose list item's paragraph, taken back twice"},
        {u"*強調\n-----*", u"<p><em>強調<br>\n-----</em></p>\n", "a line that closes a span is no rule"},
        {u"C# の話\n---\n本文", u"<p>C# の話</p>\n<hr>\n<p>本文</p>\n",
         "a # inside the line does not make an underlined line a heading"},
    };
    // The failures do not stop the loop, so one run shows which of the rules broke, each named by
    // its fault text.
    for (const auto& c : cases)
        EXPECT_EQ(RenderBody(QString::fromUtf16(c.body)), QString::fromUtf16(c.html)) << c.fault;
}

TEST(HtmlBodyTest, MembersValuesAreTextWhateverTheyLookLike)
{
    // Holds a tag, an ampersand, a Markdown link and emphasis at once. The tag and the ampersand
    // must come out as entities, the brackets and asterisks unchanged.
    const QString name = u"<b>山田</b> & [x](http://evil.example) **太郎**"_qs;
    // The member's URL is treated by where it lands. In an href the ampersand becomes an entity
    // and a quote becomes %22; as text a quote becomes an entity. A URL that is no web link leaves
    // just the link's words, or its own text where it stands alone. Inside another link it is
    // plain text, because HTML does not allow nested anchors.
    const struct {
        const char16_t* body;
        QString url;
        const char16_t* html;
        const char* fault;
    } cases[] = {
        {u"[member name] 様", {}, u"<p>&lt;b&gt;山田&lt;/b&gt; &amp; [x](http://evil.example) **太郎** 様</p>\n",
         "a name read as Markdown or HTML"},
        {u"**[member name]** 様", {}, u"<p><strong>&lt;b&gt;山田&lt;/b&gt; &amp; [x](http://evil.example) **太郎**</strong> 様</p>\n",
         "a placeholder inside emphasis"},
        {u"[こちら]([url])", u"https://member.example/?a=1&b=\"2\""_qs,
         u"<p><a href=\"https://member.example/?a=1&amp;b=%222%22\">こちら</a></p>\n", "the member's URL as a link"},
        {u"[こちら]([url])", u"javascript:alert(1)"_qs, u"<p>こちら</p>\n", "a member URL that runs code"},
        {u"あなたのページ: [url]", u"https://member.example/"_qs,
         u"<p>あなたのページ: <a href=\"https://member.example/\">https://member.example/</a></p>\n",
         "the member's URL in the text"},
        {u"あなたのページ: [url]", u"ftp://x\" onclick=\"y"_qs, u"<p>あなたのページ: ftp://x&quot; onclick=&quot;y</p>\n",
         "a URL that is no web link"},
        {u"[[url]](https://example.jp/)", u"https://member.example/"_qs,
         u"<p><a href=\"https://example.jp/\">https://member.example/</a></p>\n", "a link inside a link"},
        {u"`[count1 value]` 点", {}, u"<p><code>1,234</code> 点</p>\n", "a placeholder in code"},
        {u"[member name]\n-----", {}, u"<p>&lt;b&gt;山田&lt;/b&gt; &amp; [x](http://evil.example) **太郎**</p>\n<hr>\n",
         "a placeholder in an underlined line"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RenderBody(QString::fromUtf16(c.body), HtmlMemberValues(name, c.url)), QString::fromUtf16(c.html)) << c.fault;
}

TEST(HtmlBodyTest, TemplatesAreCheckedAndFilled)
{
    // A usable template has the body field exactly once and otherwise only known fields. Spaces
    // inside the braces are accepted, a different letter case is not.
    const struct {
        const char16_t* text;
        bool usable;
    } cases[] = {
        {u"<p>{{body}}</p>", true},
        {u"{{ body }}{{magazine}}{{unsubscribe_url}}", true},
        {u"<p></p>", false},                 // no place for the body
        {u"{{body}}{{body}}", false},        // the body twice
        {u"{{body}}{{unknown}}", false},     // a field nobody fills
        {u"{{body}}{{Body}}", false},        // field names are written in lower case
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlTemplateProblem(QString::fromUtf16(c.text)).isEmpty(), c.usable) << QString::fromUtf16(c.text).toStdString();
    // The constructor itself must throw, as render is not called here: a bad template is stopped
    // before a member's values are involved.
    EXPECT_THROW(HtmlLayout(u"{{unknown}}"_qs, u"x"_qs, {}), Error);

    // The values are given by position: subject, magazine, owner, address, date. The markup
    // characters check the escaping, and the quotes matter most in the title attribute, which an
    // unescaped one would end early.
    HtmlIssueFields fields{u"件名 <&>"_qs, u"週刊\"ヨルカナ\""_qs, u"夜加奈 花子"_qs, u"news@example.jp"_qs, u"2026年4月5日"_qs};
    HtmlInsertions values;
    // One entry serves two fields: unsubscribe_url yields the link alone, for an href the template
    // writes itself, and unsubscribe yields a whole anchor around the text. The ampersand must be
    // escaped in both.
    values[size_t(Placeholder::Unsubscribe)] = {u"停止はこちら"_qs, u"https://example.jp/stop?t=1-2-ab&x=1"_qs};
    const QString html = HtmlLayout(u"<title>{{subject}}</title><h1 title=\"{{magazine}}\">{{magazine}}</h1>{{body}}"
                                    u"<a href=\"{{unsubscribe_url}}\">停止</a>{{unsubscribe}} {{owner}} {{address}} {{date}}"_qs,
                                    u"本文"_qs, fields)
                             .render(values);
    EXPECT_EQ(Unstyled(html),
              u"<title>件名 &lt;&amp;&gt;</title><h1 title=\"週刊&quot;ヨルカナ&quot;\">週刊&quot;ヨルカナ&quot;</h1><p>本文</p>\n"
              u"<a href=\"https://example.jp/stop?t=1-2-ab&amp;x=1\">停止</a><a href=\"https://example.jp/stop?t=1-2-ab&amp;x=1\">停止はこちら</a>"
              u" 夜加奈 花子 news@example.jp 2026年4月5日"_qs);

    // The built-in templates have to pass the check that other templates go through, and they
    // leave no law lines to report.
    for (const HtmlTemplate& t : BuiltInHtmlTemplates()) {
        EXPECT_TRUE(HtmlTemplateProblem(t.text).isEmpty()) << t.name.toStdString();
        EXPECT_TRUE(HtmlTemplateLawLines(t.name, t.text).isEmpty()) << t.name.toStdString();
    }
    // The contrast to the loop above: a template with nothing but the body gets two lines, so an
    // empty result there means something.
    EXPECT_EQ(HtmlTemplateLawLines(u"mine"_qs, u"{{body}}"_qs).size(), 2);
}

TEST(HtmlBodyTest, TemplateNamesStayInTheirFolder)
{
    // Names that could lead out of the folder, hide the file or break a path: empty or blank, a
    // parent step, either slash, a leading dot, a colon, a line break.
    for (const char16_t* name : {u"", u" ", u"../x", u"a/b", u"a\\b", u".hidden", u"a:b", u"x\n"})
        EXPECT_FALSE(HtmlTemplateNameProblem(QString::fromUtf16(name)).isEmpty()) << QString::fromUtf16(name).toStdString();
    // The check must not narrow names to ASCII letters: Japanese, a hyphen, an underscore and
    // digits are fine.
    for (const char16_t* name : {u"standard", u"春のお知らせ", u"my-template_2"})
        EXPECT_TRUE(HtmlTemplateNameProblem(QString::fromUtf16(name)).isEmpty());
}

}  // namespace
