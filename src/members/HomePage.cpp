/*
 * Sorts stored url texts into web pages to open and texts to refuse. PlanHomePages passes each
 * non-empty text to WebPageUrl and gathers what that turns down into a single warning. Nothing is
 * opened here; the caller gets the plan and acts on it.
 */
#include "members/HomePage.h"

namespace yorukana {

std::optional<QUrl> WebPageUrl(const QString& stored)
{
    const QString text = stored.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A local path would be read as a file by fromUserInput; a web page never starts so.
    if (text.startsWith(u'/') || text.startsWith(u'~') || text.startsWith(u'.') || text.startsWith(u'\\'))
        return std::nullopt;
    const QUrl url = QUrl::fromUserInput(text);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}

HomePagePlan PlanHomePages(const QStringList& stored)
{
    constexpr qsizetype kNamedAtMost = 10;
    HomePagePlan plan;
    QStringList refused;
    for (const QString& text : stored) {
        // Only a truly empty text is skipped silently: one made of blanks goes on, is trimmed to
        // nothing in WebPageUrl and counts as refused.
        if (text.isEmpty())
            continue;
        if (std::optional<QUrl> url = WebPageUrl(text))
            plan.toOpen << *url;
        else
            refused << text;
    }
    if (refused.isEmpty())
        return plan;
    plan.warning = u"http または https のホームページではないため、次のurlは開きませんでした。\n"_qs;
    for (qsizetype i = 0; i < refused.size() && i < kNamedAtMost; ++i)
        plan.warning += u'\n' + refused[i];
    // With 12 refused texts, 10 are named and this line reports the other 2.
    if (refused.size() > kNamedAtMost)
        plan.warning += u"\nほか " + QString::number(refused.size() - kNamedAtMost) + u" 件";
    return plan;
}

}  // namespace yorukana
