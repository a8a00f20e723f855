#pragma once
// The HTML part of an issue, made from the same text as its text part. The text is read
// as CommonMark by md4c's parser (headings, emphasis, lists, links, quotes, images by
// URL, fenced code), with the rules Japanese mail needs:
// - a line break of the text is a line break of the HTML (<br>): HTML would join the
//   lines with a space, which Japanese text never has between its characters;
// - a line of only separator characters ("-----", "=====", "＿＿＿", "━━━"), which
//   publishers put between sections, is a rule (<hr>), never the underline that would
//   make the line above it a heading;
// - lines indented by four spaces stay text (publishers indent lists that way), not code;
// - raw HTML in the text is shown as text, as the text part shows it;
// - bare URLs and mail addresses are links, as mail readers make them in the text part.
// Links lead only to http, https and mailto URLs, images come only from http and https:
// anything else is shown as its text. Every element carries its style inline, as mail
// readers keep no style sheet reliably.
//
// Placeholders are replaced in the rendered HTML, never in the text before it is read: a
// member's value is always text, escaped, whatever Markdown or HTML it looks like. The
// body is rendered once per issue into an HtmlLayout; each member's document is then the
// layout with the member's values put in.

#include "compose/Insertions.h"

#include <QString>

#include <array>
#include <vector>

namespace yorukana {

// What replaces a placeholder for one member: its text, shown escaped, and where it leads
// when it may be a link (an http or https URL, or the mailto or URL by which the member
// stops the magazine); empty when it may not. A link inside the publisher's own link is
// shown as its text alone.
struct HtmlInsertion {
    QString text;
    QString link;
};
using HtmlInsertions = std::array<HtmlInsertion, kPlaceholderCount>;

// The issue's own values of a template's fields.
struct HtmlIssueFields {
    QString subject;
    QString magazine;  // MagName
    QString owner;     // Owner
    QString address;   // Adrs
    QString date;      // the issue's day as readers read it: 2026年4月5日
};

// One piece of a rendered document: markup as it goes, or where a member's value goes.
struct HtmlPiece {
    enum class Kind : quint8 {
        Markup,          // text: HTML
        Value,           // the placeholder's text, escaped; a link when it has one
        PlainValue,      // the same, never a link: inside a link or an attribute
        UrlValue,        // the placeholder's text percent-encoded, inside a link's URL
        UrlLinkStart,    // a link to the member's [url]: opened only for an http or https URL;
                         // text: the attributes after href
        UrlLinkEnd,      // closes the UrlLinkStart before it, when it was opened
        UnsubscribeLink, // the member's way to stop, escaped, as an attribute's value
    };
    Kind kind = Kind::Markup;
    Placeholder placeholder = Placeholder::MemberName;
    QString text;
};

// The body as HTML pieces, to stand where a template says {{body}}.
std::vector<HtmlPiece> RenderMarkdown(const QString& body);

// An issue's HTML part, rendered once: the template with the issue's fields, the body, and
// the places each member's values go.
class HtmlLayout {
public:
    HtmlLayout() = default;
    // The body read as Markdown within the template. Throws Error naming the problem when
    // the template cannot be used (HtmlTemplateProblem, compose/HtmlTemplates.h).
    HtmlLayout(const QString& templateText, const QString& body, const HtmlIssueFields& fields);

    // The document for one member.
    QString render(const HtmlInsertions& values) const;

    const std::vector<HtmlPiece>& pieces() const { return pieces_; }

private:
    std::vector<HtmlPiece> pieces_;
    qsizetype markupSize_ = 0;
};

// Text as HTML text or a double-quoted attribute's value: & < > " and ' escaped.
QString EscapeHtml(QStringView text);

// True for an http or https URL: what [url] may link to, and images may come from.
bool IsWebUrl(QStringView url);

}  // namespace yorukana
