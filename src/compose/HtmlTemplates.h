#pragma once
// The templates an issue's HTML part is made with. A template is an HTML document with
// fields in double braces that each issue fills in:
//
//   {{body}}             the body as HTML (exactly once)
//   {{subject}}          the subject
//   {{magazine}}         the magazine's name
//   {{owner}}            the publisher's name (発行者名)
//   {{address}}          the magazine's address
//   {{date}}             the day of the issue, as 2026年4月5日
//   {{unsubscribe_url}}  where the member stops the magazine, for an href: the unsubscribe
//                        URL with the member's token, or a mailto with the token
//   {{unsubscribe}}      the same as the body's [unsubscribe]: how to stop, as a link
//
// Every value but the body is text, escaped. Three templates are built in; a template of
// the publisher's own is a file NAME.html in the documents folder's "HTMLテンプレート"
// folder, read as UTF-8 or CP932. A file named like a built-in one takes its place, so a
// publisher exports a built-in template, edits it, and every magazine using it takes the
// edited form. The issue records the text it was sent with, so a resumed or reused issue
// is made with the template its first members got, whatever the file says since.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace yorukana {

enum class TemplateField { None, Body, Subject, Magazine, Owner, Address, Date, UnsubscribeUrl, Unsubscribe };

// A template cut into its text and its fields, in order. A field name the list above does
// not know stays text.
struct TemplatePart {
    TemplateField field = TemplateField::None;
    QString text;  // the text, or the field as written ("{{body}}")
};
QList<TemplatePart> SplitHtmlTemplate(const QString& text);

// Why the text cannot be used as a template (a field it does not know, {{body}} missing or
// written twice); empty when it can.
QString HtmlTemplateProblem(const QString& text);

// A warning for each thing the law on commercial mail asks every message to carry that the
// template's footer does not: the way to stop ({{unsubscribe_url}} or {{unsubscribe}}), the
// sender's name ({{owner}}). The body may still carry them.
QStringList HtmlTemplateLawLines(const QString& name, const QString& text);

struct HtmlTemplate {
    QString name;     // as a magazine names it
    QString caption;  // for the lists: a built-in one's Japanese name, or the file's name
    QString text;
    QString path;     // the file; empty for a built-in one
};

// The built-in templates, "standard" first.
const QList<HtmlTemplate>& BuiltInHtmlTemplates();

// The template a new magazine uses.
QString DefaultHtmlTemplateName();

// The folder of the publisher's templates, ending with "/".
QString HtmlTemplateFolder();

// Why a name cannot name a template file (empty, a folder separator, a leading dot, a
// control or reserved character, longer than 64 characters); empty when it can.
QString HtmlTemplateNameProblem(const QString& name);

// The file a template of that name is, or would be, in the folder.
QString HtmlTemplatePath(const QString& name);

// The publisher's file of that name, else the built-in one; nullopt for neither. Throws
// FileError when the file is there but cannot be read.
std::optional<HtmlTemplate> FindHtmlTemplate(const QString& name);

// The built-in templates, each replaced by the file of its name when there is one, then
// the other files of the folder by name. A file that cannot be read is left out.
QList<HtmlTemplate> ListHtmlTemplates();

}  // namespace yorukana
