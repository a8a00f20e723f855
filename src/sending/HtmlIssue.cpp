/*
 * Chooses, records and fills the HTML template of an issue. A template is looked up and checked by
 * name once, and from then on travels as name and text together, so a recorded issue keeps the
 * text it had even if the template is edited later. Laying out sets the magazine's and issue's
 * fields and the body; rendering then adds the values of one member or of the group. The preview
 * goes through the same two steps for an issue that has no record yet.
 */
#include "sending/HtmlIssue.h"

#include "compose/HtmlTemplates.h"
#include "sending/MailThread.h"
#include "sending/SendBatches.h"
#include "sending/Unsubscribe.h"
#include "store/Store.h"

namespace yorukana {

IssueHtml CurrentIssueHtml(const QString& templateName)
{
    const QString name = templateName.isEmpty() ? DefaultHtmlTemplateName() : templateName;
    const std::optional<HtmlTemplate> found = FindHtmlTemplate(name);
    if (!found)
        throw Error(u"HTML テンプレート「"_qs + name + u"」が見つかりません（" + HtmlTemplateFolder() + name
                    + u".html も組み込みのテンプレートもありません）。");
    // A template that exists but cannot be used is refused here, when it is chosen, and not first
    // when the issue is laid out.
    if (const QString problem = HtmlTemplateProblem(found->text); !problem.isEmpty())
        throw Error(u"HTML テンプレート「"_qs + name + u"」は使えません: " + problem);
    return IssueHtml{name, found->text};
}

// With the magazine's HTML switch off the template name is not even looked up, so a missing
// template does not disturb a magazine that sends text alone.
std::optional<IssueHtml> MagazineIssueHtml(const MagazineRecord& magazine)
{
    if (!magazine.sendHtml)
        return std::nullopt;
    return CurrentIssueHtml(magazine.htmlTemplate);
}

std::optional<IssueHtml> ReadIssueHtml(int magIdx, int magCnt)
{
    Query q;
    q.add(u"select TemplateName, Template from IssueHtml where MagIdx = :mag and MagCnt = :cnt"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":cnt"_qs, magCnt);
    q.open();
    if (q.eof())
        return std::nullopt;
    return IssueHtml{q.text(0), q.text(1)};
}

// Begins no transaction of its own. RecordIssue calls it inside the one that also writes the
// issue, so both are committed together.
void RecordIssueHtml(int magIdx, int magCnt, const IssueHtml& html)
{
    Query q;
    q.add(u"insert into IssueHtml (MagIdx, MagCnt, TemplateName, Template) values (:mag, :cnt, :name, :text)"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":cnt"_qs, magCnt);
    q.bind(u":name"_qs, html.templateName);
    q.bind(u":text"_qs, html.templateText);
    q.execute();
}

// Built from plain numbers, so month and day have no leading zeros and the locale plays no part.
QString IssueDateText(const QDate& day)
{
    return QString::number(day.year()) + u"年" + QString::number(day.month()) + u"月" + QString::number(day.day())
           + u"日";
}

// With a member, each placeholder gets its text, and a URL also a link if it passes IsWebUrl;
// otherwise the URL is still shown as text. Without a member only the unsubscribe entry is filled
// and the others stay as they were created.
HtmlInsertions HtmlInsertionsFor(const Recipient* member, const MessageUnsubscribe& unsubscribe, const QDate& today)
{
    HtmlInsertions values;
    if (member) {
        for (int p = 0; p < kPlaceholderCount; ++p)
            values[size_t(p)].text = PlaceholderValue(Placeholder(p), *member, today, unsubscribe.text);
        // The member's URL is a link only when it is one a reader may follow.
        if (IsWebUrl(member->url))
            values[size_t(Placeholder::Url)].link = member->url;
    } else {
        values[size_t(Placeholder::Unsubscribe)].text = unsubscribe.text;
    }
    // Set for members and groups alike: PlaceholderValue supplies only the text, so the link has
    // to be added in both cases.
    values[size_t(Placeholder::Unsubscribe)].link = unsubscribe.link;
    return values;
}

HtmlLayout IssueHtmlLayout(const IssueHtml& html, const QString& body, const QString& subject,
                           const UnsubscribeSetup& magazine, const QString& owner, const QDate& day)
{
    HtmlIssueFields fields;
    fields.subject = subject;
    fields.magazine = magazine.magazineName;
    fields.owner = owner;
    fields.address = magazine.address;
    fields.date = IssueDateText(day);
    // The error is thrown again with the template's name in front, so the message tells which
    // template has to be corrected.
    try {
        return HtmlLayout(html.templateText, body, fields);
    } catch (const Error& e) {
        throw Error(u"HTML テンプレート「"_qs + html.templateName + u"」は使えません: " + e.text());
    }
}

QList<PreviewMember> PreviewMembers(const TargetClause& clause, int limit, const CancelFlag* cancel)
{
    QList<PreviewMember> members;
    ConditionQuery q(u"select U.UserIdx, U.UserName, U.UserAdrs from MagUser U"_qs, clause,
                     u"limit "_qs + QString::number(limit), cancel);
    for (q.open(); !q.eof(); q.next())
        members.append({int(q.query().integer(0)), q.query().text(1), q.query().text(2)});
    return members;
}

namespace {

// Empty when the member is no longer there. The columns fill Recipient by position, so the select
// list and the order of the fields must change together.
std::optional<Recipient> ReadRecipient(int magIdx, int userIdx)
{
    Query q;
    q.add(u"select UserAdrs, UserName, url, Count1, Count2, UserDate1, UserDate2 from MagUser"_qs);
    q.add(u"where MagIdx = :mag and UserIdx = :user"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":user"_qs, userIdx);
    q.open();
    if (q.eof())
        return std::nullopt;
    return Recipient{q.text(0), q.text(1), q.text(2), q.integer(3), q.integer(4), q.text(5), q.text(6), userIdx};
}

}  // namespace

QString PreviewHtmlPart(int magIdx, const QString& subject, const QString& body, const IssueHtml& html,
                        std::optional<int> userIdx, const QDate& today)
{
    const UnsubscribeSetup setup = LoadUnsubscribeSetup(magIdx);
    const std::optional<MagazineRecord> magazine = ReadMagazine(magIdx);
    const HtmlLayout layout = IssueHtmlLayout(html, body, subject, setup, magazine ? magazine->owner : QString(), today);
    // A member's values count only if the send would make one message each. With no placeholders
    // in the body and useUserName off, choosing member 5 still shows the group's message; with
    // either of them present, member 5's values go in, or the group's if that member is gone.
    const bool oneEach = HasInsertions(body) || (magazine && magazine->useUserName);
    const std::optional<Recipient> member = oneEach && userIdx ? ReadRecipient(magIdx, *userIdx) : std::nullopt;
    if (!member)
        return layout.render(HtmlInsertionsFor(nullptr, UnsubscribeFor(setup, nullptr), today));
    return layout.render(HtmlInsertionsFor(&*member, UnsubscribeFor(setup, &*member), today));
}

}  // namespace yorukana
