/*
 * Turns template text into parts and finds the template that a name stands for, either a built-in
 * string or a file in the publisher's folder. One pattern and one name table decide what counts as
 * a field, and both the splitter and the problem check go through them, so they agree on which
 * names are known. They differ in what follows: the splitter keeps an unknown field as text, while
 * the check rejects the template for it. Lookup and listing both pass names through the name check
 * before a path is built from them, and both let a file win over a built-in template of the same
 * name.
 */
#include "compose/HtmlTemplates.h"

#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace yorukana {
namespace {

struct FieldName {
    const char16_t* name;
    TemplateField field;
};

// The only place where a written name is tied to a TemplateField. None is absent because it marks
// plain text. A name added here also has to go into the list spelled out in the message of
// HtmlTemplateProblem, which is not built from this table.
constexpr FieldName kFields[] = {
    {u"body", TemplateField::Body},
    {u"subject", TemplateField::Subject},
    {u"magazine", TemplateField::Magazine},
    {u"owner", TemplateField::Owner},
    {u"address", TemplateField::Address},
    {u"date", TemplateField::Date},
    {u"unsubscribe_url", TemplateField::UnsubscribeUrl},
    {u"unsubscribe", TemplateField::Unsubscribe},
};

// Group 1 is the bare name, with the spaces inside the braces left out, so "{{ body }}" and
// "{{body}}" give the same field. The name may be empty: "{{}}" matches too and is then an unknown
// field. Braces around anything but ASCII letters, digits and underscores do not match at all and
// stay ordinary text.
const QRegularExpression& FieldPattern()
{
    // Static, so the expression is built once and shared by every call.
    static const QRegularExpression pattern(u"\\{\\{\\s*([A-Za-z0-9_]*)\\s*\\}\\}"_qs);
    return pattern;
}

// The whole name has to match, case included: "Body" and the empty name both give nullopt. As no
// prefix is accepted, "unsubscribe" and "unsubscribe_url" can stand in the table in either order.
std::optional<TemplateField> FieldNamed(QStringView name)
{
    for (const FieldName& f : kFields)
        if (name == QStringView(f.name))
            return f.field;
    return std::nullopt;
}

// The fonts Japanese systems have, the phone's first: iOS and macOS, Android, Windows.
#define YK_SANS "-apple-system,BlinkMacSystemFont,'Hiragino Sans','Hiragino Kaku Gothic ProN','Noto Sans JP'," \
                "'Yu Gothic UI','Yu Gothic',Meiryo,sans-serif"
// Family names are in single quotes because the list lands inside a double-quoted style attribute,
// which a double quote would end. The literal has no prefix of its own and takes the u of the
// neighbours it is joined to.
#define YK_SERIF "'Hiragino Mincho ProN','Yu Mincho',YuMincho,'Noto Serif JP','MS PMincho',serif"

// One column of at most 600 pixels that narrows with the screen: a table of that width
// for readers that go by attributes alone, max-width for the others.
constexpr char16_t kStandard[] = uR"(<!DOCTYPE html>
<html lang="ja">
<head>
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{subject}}</title>
</head>
<body style="margin:0;padding:0;background-color:#f0f2f5;">
<table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0" style="width:100%;background-color:#f0f2f5;">
<tr>
<td align="center" style="padding:16px 8px;">
<table role="presentation" width="600" cellpadding="0" cellspacing="0" border="0" style="width:100%;max-width:600px;background-color:#ffffff;">
<tr>
<td style="padding:16px 24px;background-color:#2f5d8a;color:#ffffff;font-family:)" YK_SANS uR"(;font-size:20px;font-weight:bold;line-height:1.4;">{{magazine}}</td>
</tr>
<tr>
<td style="padding:24px;font-family:)" YK_SANS uR"(;font-size:16px;line-height:1.8;color:#222222;word-break:break-word;overflow-wrap:anywhere;">
{{body}}
</td>
</tr>
<tr>
<td style="padding:16px 24px;background-color:#f7f7f7;border-top:1px solid #e0e0e0;font-family:)" YK_SANS uR"(;font-size:13px;line-height:1.7;color:#555555;word-break:break-word;overflow-wrap:anywhere;">
発行者: {{owner}}<br>
お問い合わせ: <a href="mailto:{{address}}" style="color:#555555;">{{address}}</a><br>
配信の停止: <a href="{{unsubscribe_url}}" style="color:#555555;">こちらから配信を停止できます</a>
</td>
</tr>
</table>
</td>
</tr>
</table>
</body>
</html>
)";

// Here {{unsubscribe}} stands as cell text and not in an href, since its value is already a link;
// the other two built-in templates write their own link around {{unsubscribe_url}}.
constexpr char16_t kSimple[] = uR"(<!DOCTYPE html>
<html lang="ja">
<head>
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{subject}}</title>
</head>
<body style="margin:0;padding:0;background-color:#ffffff;">
<table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0" style="width:100%;">
<tr>
<td align="center" style="padding:16px 12px;">
<table role="presentation" width="600" cellpadding="0" cellspacing="0" border="0" style="width:100%;max-width:600px;">
<tr>
<td style="padding:0 0 12px 0;border-bottom:2px solid #333333;font-family:)" YK_SANS uR"(;font-size:14px;line-height:1.5;color:#333333;">{{magazine}}　{{date}}</td>
</tr>
<tr>
<td style="padding:20px 0;font-family:)" YK_SANS uR"(;font-size:16px;line-height:1.8;color:#222222;word-break:break-word;overflow-wrap:anywhere;">
{{body}}
</td>
</tr>
<tr>
<td style="padding:12px 0 0 0;border-top:1px solid #cccccc;font-family:)" YK_SANS uR"(;font-size:13px;line-height:1.7;color:#666666;word-break:break-word;overflow-wrap:anywhere;">
{{magazine}}　発行者: {{owner}}（<a href="mailto:{{address}}" style="color:#666666;">{{address}}</a>）<br>
配信の停止: {{unsubscribe}}
</td>
</tr>
</table>
</td>
</tr>
</table>
</body>
</html>
)";

constexpr char16_t kLetter[] = uR"(<!DOCTYPE html>
<html lang="ja">
<head>
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{{subject}}</title>
</head>
<body style="margin:0;padding:0;background-color:#f6f1e7;">
<table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0" style="width:100%;background-color:#f6f1e7;">
<tr>
<td align="center" style="padding:24px 8px;">
<table role="presentation" width="600" cellpadding="0" cellspacing="0" border="0" style="width:100%;max-width:600px;background-color:#fffdf8;border:1px solid #e4dccb;">
<tr>
<td align="center" style="padding:28px 24px 8px 24px;font-family:)" YK_SERIF uR"(;font-size:22px;line-height:1.5;color:#3b3226;">{{magazine}}</td>
</tr>
<tr>
<td align="center" style="padding:0 24px 20px 24px;font-family:)" YK_SERIF uR"(;font-size:13px;line-height:1.5;color:#8a7d68;">{{date}}</td>
</tr>
<tr>
<td style="padding:8px 28px 24px 28px;font-family:)" YK_SERIF uR"(;font-size:17px;line-height:1.9;color:#2b2520;word-break:break-word;overflow-wrap:anywhere;">
{{body}}
</td>
</tr>
<tr>
<td style="padding:16px 28px 24px 28px;border-top:1px solid #e4dccb;font-family:)" YK_SANS uR"(;font-size:12px;line-height:1.7;color:#7a6f5e;word-break:break-word;overflow-wrap:anywhere;">
発行者: {{owner}}　<a href="mailto:{{address}}" style="color:#7a6f5e;">{{address}}</a><br>
配信の停止: <a href="{{unsubscribe_url}}" style="color:#7a6f5e;">こちらから配信を停止できます</a>
</td>
</tr>
</table>
</td>
</tr>
</table>
</body>
</html>
)";

#undef YK_SANS
#undef YK_SERIF

// Names Windows and Unix both take as a file name.
constexpr int kTemplateNameLength = 64;

}  // namespace

// The texts of the parts, joined in order, give back the input exactly. For "a{{x}}b{{body}}c" the
// unknown field leaves from at 0, so the parts are "a{{x}}b", "{{body}}" and "c". An empty text
// gives an empty list.
QList<TemplatePart> SplitHtmlTemplate(const QString& text)
{
    QList<TemplatePart> parts;
    qsizetype from = 0;
    for (auto m = FieldPattern().globalMatch(text); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        const std::optional<TemplateField> field = FieldNamed(match.capturedView(1));
        if (!field)
            continue;
        // Two fields side by side, or a field at the very start, would otherwise yield an empty
        // text part.
        if (match.capturedStart() > from)
            parts.append({TemplateField::None, text.mid(from, match.capturedStart() - from)});
        parts.append({*field, match.captured(0)});
        from = match.capturedEnd();
    }
    if (from < text.size())
        parts.append({TemplateField::None, text.mid(from)});
    return parts;
}

// Unknown fields are reported first, and only the first one found; the count of bodies is judged
// once every field is known.
QString HtmlTemplateProblem(const QString& text)
{
    int bodies = 0;
    for (auto m = FieldPattern().globalMatch(text); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        const std::optional<TemplateField> field = FieldNamed(match.capturedView(1));
        if (!field)
            return u"テンプレートの差し込み "_qs + match.captured(0)
                   + u" は使えません。使えるのは {{body}}、{{subject}}、{{magazine}}、{{owner}}、{{address}}、{{date}}、"
                     u"{{unsubscribe_url}}、{{unsubscribe}} です。";
        bodies += *field == TemplateField::Body ? 1 : 0;
    }
    if (bodies == 0)
        return u"テンプレートに本文の差し込み {{body}} がありません。"_qs;
    if (bodies > 1)
        return u"テンプレートに本文の差し込み {{body}} が "_qs + QString::number(bodies)
               + u" か所あります。一か所にしてください。";
    return {};
}

// Looks for the fields anywhere in the template, not just near its end. Either unsubscribe field
// is enough, so the result has zero, one or two lines.
QStringList HtmlTemplateLawLines(const QString& name, const QString& text)
{
    bool stop = false;
    bool owner = false;
    for (const TemplatePart& part : SplitHtmlTemplate(text)) {
        stop = stop || part.field == TemplateField::UnsubscribeUrl || part.field == TemplateField::Unsubscribe;
        owner = owner || part.field == TemplateField::Owner;
    }
    QStringList lines;
    if (!stop)
        lines << u"注意: HTML テンプレート「"_qs + name
                     + u"」に配信停止の案内（{{unsubscribe_url}} か {{unsubscribe}}）がありません。";
    if (!owner)
        lines << u"注意: HTML テンプレート「"_qs + name + u"」に発行者名（{{owner}}）がありません。";
    return lines;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The empty last member is the path, which tells a built-in template from a file.
const QList<HtmlTemplate>& BuiltInHtmlTemplates()
{
    static const QList<HtmlTemplate> templates = {
        {u"standard"_qs, u"標準"_qs, QString::fromUtf16(kStandard), {}},
        {u"simple"_qs, u"シンプル"_qs, QString::fromUtf16(kSimple), {}},
        {u"letter"_qs, u"読みもの（明朝体）"_qs, QString::fromUtf16(kLetter), {}},
    };
    return templates;
}

// Follows the order of the built-in list: putting another template first there changes the
// default.
QString DefaultHtmlTemplateName()
{
    return BuiltInHtmlTemplates().front().name;
}

QString HtmlTemplateFolder()
{
    return DocumentsFolder() + u"HTMLテンプレート/";
}

// The checks run in order and the first failure is the one reported. trimmed() also strips the
// ideographic space, so a name made only of those counts as empty. Length is in UTF-16 units, so a
// character outside the basic plane counts as two.
QString HtmlTemplateNameProblem(const QString& name)
{
    if (name.trimmed().isEmpty())
        return u"テンプレート名を入力してください。"_qs;
    if (name.size() > kTemplateNameLength)
        return u"テンプレート名は "_qs + QString::number(kTemplateNameLength) + u" 文字以内にしてください。";
    // The name becomes a file name in the templates' folder and nowhere else.
    if (name.startsWith(u'.') || name != name.trimmed())
        return u"テンプレート名「"_qs + name + u"」は、先頭のピリオドと前後の空白なしで入力してください。";
    // Spaces within a name pass, as only codes below 0x20 are refused.
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"/\\:*?\"<>|").contains(c))
            return u"テンプレート名には / \\ : * ? \" < > | と制御文字は使えません。"_qs;
    return {};
}

// Joins the strings without checking the name, so callers run HtmlTemplateNameProblem first, as
// the two functions below do.
QString HtmlTemplatePath(const QString& name)
{
    return HtmlTemplateFolder() + name + u".html";
}

std::optional<HtmlTemplate> FindHtmlTemplate(const QString& name)
{
    // A name that fails the check skips the file and goes on to the built-in names, where it finds
    // nothing and ends as nullopt.
    if (HtmlTemplateNameProblem(name).isEmpty()) {
        // A read error here leaves the function instead of falling back to the built-in template,
        // so nobody gets the unedited form unawares.
        const QString path = HtmlTemplatePath(name);
        if (QFileInfo(path).isFile())
            return HtmlTemplate{name, name + u".html", ReadTextFile(path), path};
    }
    for (const HtmlTemplate& t : BuiltInHtmlTemplates())
        if (t.name == name)
            return t;
    return std::nullopt;
}

QList<HtmlTemplate> ListHtmlTemplates()
{
    QList<HtmlTemplate> list;
    QStringList files;
    const QDir folder(HtmlTemplateFolder());
    // completeBaseName drops only the last suffix: "a.b.html" gives "a.b", which HtmlTemplatePath
    // turns back into the same file name.
    for (const QFileInfo& file : folder.entryInfoList({u"*.html"_qs}, QDir::Files, QDir::Name))
        if (HtmlTemplateNameProblem(file.completeBaseName()).isEmpty())
            files << file.completeBaseName();
    // Turns a FileError into "no template", so that one unreadable file does not cost the caller
    // the whole list. Other exceptions still pass through.
    auto fromFile = [](const QString& name) -> std::optional<HtmlTemplate> {
        try {
            return HtmlTemplate{name, name + u".html", ReadTextFile(HtmlTemplatePath(name)), HtmlTemplatePath(name)};
        } catch (const FileError&) {
            return std::nullopt;
        }
    };
    for (const HtmlTemplate& t : BuiltInHtmlTemplates()) {
        // removeAll both tells whether a file of this name exists and takes it out of files, so
        // the loop below does not list it a second time.
        std::optional<HtmlTemplate> file = files.removeAll(t.name) > 0 ? fromFile(t.name) : std::nullopt;
        if (file)
            file->caption = t.caption + u"（ファイルで編集したもの）";
        // When the file could not be read, the built-in template is listed in its place, whereas
        // FindHtmlTemplate throws for the same name.
        list << file.value_or(t);
    }
    // What is left keeps the name order that entryInfoList gave it.
    for (const QString& name : files)
        if (const std::optional<HtmlTemplate> t = fromFile(name))
            list << *t;
    return list;
}

}  // namespace yorukana
