#pragma once
// The HTML part of an issue sent as text and HTML ("HTML でも送る"): the template it is
// made with, recorded with the issue, and each member's values for its placeholders. The
// body is the issue's own text read as Markdown (compose/HtmlBody.h); the values are the
// ones the text part gets, escaped into the HTML.

#include "compose/HtmlBody.h"
#include "sending/Conditions.h"
#include "store/MagazineRecord.h"

#include <QDate>
#include <QString>

#include <optional>

namespace yorukana {

struct MessageUnsubscribe;
struct Recipient;
struct UnsubscribeSetup;

// What an issue's HTML part is made with: the template's name and its text.
struct IssueHtml {
    QString templateName;
    QString templateText;
    bool operator==(const IssueHtml&) const = default;
};

// Gmail shows HTML longer than about 102 KB cut off, and with it the footer's unsubscribe
// link: a send over this size is warned of.
inline constexpr qsizetype kHtmlClipBytes = 100 * 1024;

// The template of that name as it reads now (empty: the default one). Throws Error when
// there is no template of that name or it cannot be used.
IssueHtml CurrentIssueHtml(const QString& templateName);

// What a new issue of the magazine is sent with when nothing else is said: its template
// when the magazine's "HTML でも送る" is on, else nullopt. Throws as CurrentIssueHtml.
std::optional<IssueHtml> MagazineIssueHtml(const MagazineRecord& magazine);

// The issue's recorded HTML part; nullopt for an issue that went as text alone.
std::optional<IssueHtml> ReadIssueHtml(int magIdx, int magCnt);

// Records it for the issue, on the caller's transaction.
void RecordIssueHtml(int magIdx, int magCnt, const IssueHtml& html);

// The day as the templates' {{date}} shows it: 2026年4月5日.
QString IssueDateText(const QDate& day);

// One member's values of the placeholders, the same texts the text part takes (member
// null for a group message, whose body has no placeholders: only the way to stop
// counts, without a token).
HtmlInsertions HtmlInsertionsFor(const Recipient* member, const MessageUnsubscribe& unsubscribe,
                                 const QDate& today = QDate::currentDate());

// The issue's HTML part laid out once for its send: the template with the magazine's and
// the issue's fields and the body. Throws Error when the template cannot be used.
HtmlLayout IssueHtmlLayout(const IssueHtml& html, const QString& body, const QString& subject,
                           const UnsubscribeSetup& magazine, const QString& owner, const QDate& day);

// ---- The mail page's preview ----

// A member the preview may show the HTML part for.
struct PreviewMember {
    int userIdx = 0;
    QString name;
    QString address;
};

// The first `limit` members the clause selects, in the order the send takes them. A
// cancel stops the reading (ConditionCancelled).
QList<PreviewMember> PreviewMembers(const TargetClause& clause, int limit, const CancelFlag* cancel = nullptr);

// The HTML part of an issue not yet recorded (subject and body as typed, {{date}} today)
// as the member of that number gets it: with the member's values when the send gives each
// member a message of their own (placeholders in the body, or "個別に送信"), else the
// group's message; nullopt, or a member no longer there, shows the group's. Throws Error
// when the template cannot be used or the magazine is gone.
QString PreviewHtmlPart(int magIdx, const QString& subject, const QString& body, const IssueHtml& html,
                        std::optional<int> userIdx, const QDate& today = QDate::currentDate());

}  // namespace yorukana
