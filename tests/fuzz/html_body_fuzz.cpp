// The HTML part's body over any text: whatever Markdown the text holds, the renderer
// closes every element it opens, links only to the schemes it allows, and the members'
// values stay text.

#include "FuzzCheck.h"
#include "compose/HtmlBody.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>

using namespace yorukana;

namespace {

qsizetype Count(const QString& html, const QString& text)
{
    return html.count(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Values that would open elements or attributes of their own if they were not escaped.
    HtmlInsertions values;
    for (HtmlInsertion& v : values)
        v.text = QStringLiteral("<x-value a=\"1\"> & ' [x](javascript:y)");
    values[size_t(Placeholder::Url)] = {QStringLiteral("javascript:alert(1)"), {}};
    values[size_t(Placeholder::Unsubscribe)].link = QStringLiteral("mailto:a@example.jp?subject=unsubscribe");
    const QString html = HtmlLayout(QStringLiteral("{{body}}"), body, {}).render(values);

    fuzz::Expect(!html.contains(QStringLiteral("<x-value")), "a member's value became an element");
    fuzz::Expect(!html.contains(QStringLiteral("<script"), Qt::CaseInsensitive), "raw HTML of the text came through");
    for (const char* tag : {"p", "li", "ul", "ol", "blockquote", "em", "strong", "code", "pre", "a"}) {
        const QString name = QString::fromLatin1(tag);
        const QRegularExpression open(u"<"_qs + name + u"[ >]"_qs);
        fuzz::Expect(html.count(open) == Count(html, u"</"_qs + name + u">"_qs), "an element left open or closed twice");
    }
    static const QRegularExpression href(QStringLiteral("<a href=\"([^\"]*)\""));
    for (const QRegularExpressionMatch& m : href.globalMatch(html)) {
        const QString url = m.captured(1);
        fuzz::Expect(url.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)
                         || url.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)
                         || url.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive),
                     "a link to a scheme that is not allowed");
    }
    static const QRegularExpression src(QStringLiteral("<img src=\"([^\"]*)\""));
    for (const QRegularExpressionMatch& m : src.globalMatch(html))
        fuzz::Expect(IsWebUrl(m.captured(1)), "an image from elsewhere than the web");
    return 0;
}
