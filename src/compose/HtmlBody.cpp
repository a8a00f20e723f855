#include "compose/HtmlBody.h"

#include "compose/HtmlTemplates.h"
#include "platform/Error.h"

#include <md4c.h>

#include <QRegularExpression>

namespace yorukana {
namespace {

// The styles of the elements the body is made of. One column of readable text on a phone
// and on a desktop: the template sets the font and the width; these keep spacing, rules
// and quotes alike in every reader, and let long URLs and code wrap instead of widening
// the column.
constexpr char16_t kParagraphStyle[] = u"margin:0 0 1em 0;";
constexpr char16_t kRuleStyle[] = u"border:0;border-top:1px solid #cccccc;height:0;margin:1.5em 0;";
constexpr char16_t kQuoteStyle[] = u"margin:0 0 1em 0;padding:0 0 0 1em;border-left:4px solid #d0d0d0;color:#555555;";
constexpr char16_t kListStyle[] = u"margin:0 0 1em 0;padding:0 0 0 1.5em;";
constexpr char16_t kItemStyle[] = u"margin:0 0 0.3em 0;";
constexpr char16_t kLinkStyle[] = u"color:#1a5fb4;text-decoration:underline;word-break:break-all;";
constexpr char16_t kImageStyle[] = u"max-width:100%;height:auto;border:0;";
constexpr char16_t kCodeBlockStyle[] =
    u"margin:0 0 1em 0;padding:0.75em;background:#f4f4f4;white-space:pre-wrap;word-break:break-all;"
    u"font-family:Menlo,Consolas,'Osaka-Mono','MS Gothic',monospace;font-size:14px;";
constexpr char16_t kCodeStyle[] =
    u"padding:0 0.2em;background:#f4f4f4;font-family:Menlo,Consolas,'Osaka-Mono','MS Gothic',monospace;";
constexpr const char16_t* kHeadingStyles[] = {
    u"font-size:1.6em;line-height:1.4;margin:0 0 0.6em 0;font-weight:bold;",
    u"font-size:1.35em;line-height:1.4;margin:1.2em 0 0.6em 0;font-weight:bold;",
    u"font-size:1.2em;line-height:1.4;margin:1.2em 0 0.5em 0;font-weight:bold;",
    u"font-size:1.1em;line-height:1.4;margin:1em 0 0.5em 0;font-weight:bold;",
    u"font-size:1em;line-height:1.4;margin:1em 0 0.5em 0;font-weight:bold;",
    u"font-size:0.9em;line-height:1.4;margin:1em 0 0.5em 0;font-weight:bold;",
};

QString Styled(const char* tag, const char16_t* style)
{
    return u'<' + QLatin1String(tag) + u" style=\"" + QString::fromUtf16(style) + u"\">";
}

// The characters a line between sections is drawn with: ASCII dashes, equals signs,
// underscores, asterisks and number signs, the box-drawing lines, dashes and the full-width forms
// Japanese text uses for the same.
bool IsSeparatorCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'-' || u == u'=' || u == u'_' || u == u'*' || u == u'#' || (u >= 0x2500 && u <= 0x257F)
        || (u >= 0x2010 && u <= 0x2015) || u == 0x2212 || u == 0x30FC || u == 0xFF0D || u == 0xFF1D
        || u == 0xFF3F || u == 0xFF0A || u == 0xFF03 || u == 0x301C || u == 0xFF5E;
}

bool IsSeparatorLine(QStringView line)
{
    int marks = 0;
    for (QChar c : line) {
        if (c == u' ' || c == u'\t' || c.unicode() == 0x3000)
            continue;
        if (!IsSeparatorCharacter(c))
            return false;
        ++marks;
    }
    return marks >= 3;
}

// The characters a URL carries as they are; every other one is percent-encoded (UTF-8
// for what is not ASCII), so that no quote or space of it can end the attribute early.
bool IsUrlCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
        || QStringView(u"-_.~!*'();:@&=+$,/?#[]%").contains(QChar(c));
}

QString UrlAttribute(QStringView url)
{
    QString out;
    out.reserve(url.size() + 8);
    for (qsizetype i = 0; i < url.size(); ++i) {
        const char16_t c = url[i].unicode();
        if (c == u'&') {
            out += u"&amp;";
        } else if (c == u'\'') {
            out += u"&#39;";
        } else if (c < 0x80 && IsUrlCharacter(c)) {
            out += QChar(c);
        } else {
            const qsizetype length = url[i].isHighSurrogate() && i + 1 < url.size() ? 2 : 1;
            for (const char byte : url.mid(i, length).toUtf8())
                out += u'%' + QString::asprintf("%02X", unsigned(quint8(byte)));
            i += length - 1;
        }
    }
    return out;
}

// A link's or image's URL as md4c hands it over: plain text and character references.
// `literal` is what it says with numeric references decoded and named ones left as they
// are (the scheme is judged on it); `pieces` the attribute's value with the placeholders
// it holds as places of their own.
struct UrlText {
    QString literal;
    std::vector<HtmlPiece> pieces;
    bool onlyUrlPlaceholder = false;  // the whole URL is "[url]"
};

QString DecodedReference(QStringView reference)
{
    // "&#12354;" and "&#x3042;"; a named one stays as it is.
    if (reference.size() > 3 && reference.startsWith(u"&#") && reference.endsWith(u';')) {
        bool ok = false;
        const QStringView digits = reference.mid(2, reference.size() - 3);
        const uint code = digits.startsWith(u'x') || digits.startsWith(u'X') ? digits.mid(1).toUInt(&ok, 16)
                                                                              : digits.toUInt(&ok, 10);
        const char32_t character = ok && code > 0 && code <= 0x10FFFF ? char32_t(code) : U'\uFFFD';
        return QString::fromUcs4(&character, 1);
    }
    return reference.toString();
}

// The placeholders a text holds, in order of position.
struct FoundPlaceholder {
    qsizetype at;
    qsizetype length;
    Placeholder placeholder;
};

std::vector<FoundPlaceholder> FindPlaceholders(QStringView text)
{
    std::vector<FoundPlaceholder> found;
    if (!text.contains(u'['))
        return found;
    for (qsizetype at = text.indexOf(u'['); at >= 0; at = text.indexOf(u'[', at + 1)) {
        for (int p = 0; p < kPlaceholderCount; ++p) {
            const QString token = PlaceholderText(Placeholder(p));
            if (text.mid(at).startsWith(token)) {
                found.push_back({at, token.size(), Placeholder(p)});
                at += token.size() - 1;
                break;
            }
        }
    }
    return found;
}

// The renderer over md4c's events. Pieces are written as the events come; a line of the
// current paragraph is looked at when it ends, and taken back for a rule when it was a
// separator.
class Renderer {
public:
    explicit Renderer(const QByteArray& source) : source_(source) {}

    // The pieces with neighbouring markup joined. While rendering every piece stays on its
    // own, so that a line taken back for a rule is cut off by its index.
    std::vector<HtmlPiece> take()
    {
        std::vector<HtmlPiece> joined;
        for (HtmlPiece& piece : pieces_) {
            if (piece.kind == HtmlPiece::Kind::Markup && !joined.empty() && joined.back().kind == HtmlPiece::Kind::Markup)
                joined.back().text += piece.text;
            else
                joined.push_back(std::move(piece));
        }
        return joined;
    }

    int enterBlock(MD_BLOCKTYPE type, void* detail)
    {
        flushText();
        switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            markup(Styled("blockquote", kQuoteStyle) + u'\n');
            break;
        case MD_BLOCK_UL:
            markup(Styled("ul", kListStyle) + u'\n');
            break;
        case MD_BLOCK_OL: {
            const unsigned start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
            if (start == 1)
                markup(Styled("ol", kListStyle) + u'\n');
            else
                markup(u"<ol start=\"" + QString::number(start) + u"\" style=\"" + QString::fromUtf16(kListStyle)
                       + u"\">\n");
            break;
        }
        case MD_BLOCK_LI:
            markup(Styled("li", kItemStyle));
            beginLines(Lines::Plain);
            break;
        case MD_BLOCK_HR:
            markup(Styled("hr", kRuleStyle) + u'\n');
            break;
        case MD_BLOCK_H:
            heading_ = Heading{int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level), qsizetype(pieces_.size()), false,
                               false};
            beginLines(Lines::Heading);
            break;
        case MD_BLOCK_CODE:
            markup(Styled("pre", kCodeBlockStyle) + u"<code>");
            inCodeBlock_ = true;
            break;
        case MD_BLOCK_P:
            beginLines(Lines::Paragraph);
            break;
        case MD_BLOCK_HTML:  // never: raw HTML is read as text
        case MD_BLOCK_TABLE:
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY:
        case MD_BLOCK_TR:
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            break;
        }
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type, void*)
    {
        flushText();
        closeOpenSpans();
        switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            markup(u"</blockquote>\n"_qs);
            break;
        case MD_BLOCK_UL:
            markup(u"</ul>\n"_qs);
            break;
        case MD_BLOCK_OL:
            markup(u"</ol>\n"_qs);
            break;
        case MD_BLOCK_LI:
            endLines();
            markup(u"</li>\n"_qs);
            break;
        case MD_BLOCK_HR:
            break;
        case MD_BLOCK_H:
            endLines();
            closeHeading();
            break;
        case MD_BLOCK_CODE:
            markup(u"</code></pre>\n"_qs);
            inCodeBlock_ = false;
            break;
        case MD_BLOCK_P:
            endLines();
            break;
        default:
            break;
        }
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void* detail)
    {
        flushText();
        if (imageDepth_ > 0) {
            // Inside an image only its text counts, for the alt attribute.
            if (type == MD_SPAN_IMG)
                ++imageDepth_;
            return 0;
        }
        line_.plain = false;
        // An image is counted by imageDepth_: its text is its alt attribute.
        if (type != MD_SPAN_IMG)
            spans_.push_back(type);
        switch (type) {
        case MD_SPAN_EM:
            inlineMarkup(u"<em>"_qs);
            break;
        case MD_SPAN_STRONG:
            inlineMarkup(u"<strong>"_qs);
            break;
        case MD_SPAN_CODE:
            inlineMarkup(Styled("code", kCodeStyle));
            break;
        case MD_SPAN_A:
            openLink(*static_cast<MD_SPAN_A_DETAIL*>(detail));
            break;
        case MD_SPAN_IMG:
            openImage(*static_cast<MD_SPAN_IMG_DETAIL*>(detail));
            break;
        default:
            break;
        }
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type, void*)
    {
        flushText();
        if (imageDepth_ > 0) {
            if (type == MD_SPAN_IMG && --imageDepth_ == 0)
                closeImage();
            return 0;
        }
        // What is closed is what was opened last: md4c can name another kind of span here
        // (emphasis around a link around emphasis, among bytes that are no UTF-8), and the
        // HTML must stay well formed whatever it says.
        if (!spans_.empty())
            closeSpan();
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size)
    {
        noteSourcePosition(type, text);
        const QString chunk = QString::fromUtf8(text, qsizetype(size));
        switch (type) {
        case MD_TEXT_NORMAL:
            pending_ += chunk;
            break;
        case MD_TEXT_CODE:
            if (inCodeBlock_) {
                flushText();
                appendText(chunk, false);
            } else {
                pending_ += chunk;
                line_.plain = false;
            }
            break;
        case MD_TEXT_NULLCHAR:
            pending_ += QChar(0xFFFD);
            break;
        case MD_TEXT_ENTITY:
            flushText();
            line_.plain = false;
            if (imageDepth_ > 0)
                alt_ += DecodedReference(chunk);
            else
                inlineMarkup(chunk);  // a character reference HTML reads as the text part shows it
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            flushText();
            if (imageDepth_ > 0)
                alt_ += u' ';
            else
                lineBreak();
            break;
        case MD_TEXT_HTML:
        case MD_TEXT_LATEXMATH:
            pending_ += chunk;
            break;
        }
        return 0;
    }

private:
    // What a link of the text became: a link, a link to the member's URL, or its text alone.
    enum class Link { None, Open, MemberUrl, Dropped };

    // A line that closes a span is no separator: taking it back would leave the span open.
    void closeSpan()
    {
        const MD_SPANTYPE type = spans_.back();
        spans_.pop_back();
        line_.plain = false;  // its closing tag must stay with the line
        switch (type) {
        case MD_SPAN_EM:
            inlineMarkup(u"</em>"_qs);
            break;
        case MD_SPAN_STRONG:
            inlineMarkup(u"</strong>"_qs);
            break;
        case MD_SPAN_CODE:
            inlineMarkup(u"</code>"_qs);
            break;
        case MD_SPAN_A:
            closeLink();
            break;
        default:
            break;
        }
    }

    // md4c may end a block with a span of it still open (seen with bytes that are no
    // UTF-8): the block's element must not end inside it.
    void closeOpenSpans()
    {
        if (imageDepth_ > 0) {
            imageDepth_ = 0;
            closeImage();
        }
        while (!spans_.empty())
            closeSpan();
    }

    // How the lines of a block are written: a paragraph opens its <p> at its first line
    // that is not a rule, a heading decides its element once its first text shows how it
    // was written, a list item's text needs neither.
    enum class Lines { Plain, Paragraph, Heading };

    struct Line {
        qsizetype start = 0;   // the first piece of the line
        QString text;          // what it says, for the separator check
        bool plain = true;     // text alone: no span, no reference
        qsizetype breakAt = -1; // the line break before it, when it is the last piece before it
    };

    struct Heading {
        int level = 1;
        qsizetype start = 0;  // where its opening element goes
        bool decided = false;
        bool setext = false;  // underlined: a paragraph and a rule
    };

    void beginLines(Lines lines)
    {
        lines_ = lines;
        paragraphOpen_ = false;
        line_ = Line{qsizetype(pieces_.size())};
    }

    void endLines()
    {
        endLine();
        if (lines_ == Lines::Paragraph && paragraphOpen_)
            markup(u"</p>\n"_qs);
        paragraphOpen_ = false;
        lines_ = Lines::Plain;
        // What follows (the rest of a list item) starts a line of its own: the line just
        // ended is never looked at again.
        line_ = Line{qsizetype(pieces_.size())};
    }

    // True when the line was a separator and became a rule.
    bool endLine()
    {
        if (lines_ == Lines::Heading || !line_.plain || !IsSeparatorLine(line_.text))
            return false;
        pieces_.resize(size_t(line_.start));
        if (line_.breakAt >= 0 && qsizetype(pieces_.size()) == line_.breakAt + 1)
            pieces_.pop_back();
        if (lines_ == Lines::Paragraph && paragraphOpen_ && line_.start > firstPieceOfParagraph_) {
            markup(u"</p>\n"_qs);
            paragraphOpen_ = false;
        } else if (lines_ == Lines::Paragraph && paragraphOpen_) {
            // The rule was the paragraph's first line: its <p> goes with it.
            pieces_.resize(size_t(firstPieceOfParagraph_ - 1));
            paragraphOpen_ = false;
        }
        markup(Styled("hr", kRuleStyle) + u'\n');
        return true;
    }

    void lineBreak()
    {
        const bool rule = endLine();
        qsizetype breakAt = -1;
        if (!rule && (lines_ != Lines::Paragraph || paragraphOpen_)) {
            breakAt = qsizetype(pieces_.size());
            markup(u"<br>\n"_qs);
        }
        line_ = Line{qsizetype(pieces_.size())};
        line_.breakAt = breakAt;
    }

    // Markup or text within a line: a paragraph's <p> comes first.
    void openLines()
    {
        if (lines_ == Lines::Paragraph && !paragraphOpen_) {
            const bool atLineStart = line_.start == qsizetype(pieces_.size());
            markup(Styled("p", kParagraphStyle));
            paragraphOpen_ = true;
            firstPieceOfParagraph_ = qsizetype(pieces_.size());
            if (atLineStart)
                line_.start = qsizetype(pieces_.size());
        }
    }

    void inlineMarkup(const QString& html)
    {
        openLines();
        markup(html);
    }

    void markup(const QString& html)
    {
        if (!html.isEmpty())
            pieces_.push_back({HtmlPiece::Kind::Markup, Placeholder::MemberName, html});
    }

    // Consecutive text comes in several events (a bracket that opened no link is one of
    // its own): it is joined first, so a placeholder is always seen whole.
    void flushText()
    {
        if (pending_.isEmpty())
            return;
        const QString text = std::move(pending_);
        pending_.clear();
        if (imageDepth_ > 0) {
            alt_ += text;
            return;
        }
        line_.text += text;
        appendText(text, link_ != Link::None);
    }

    void appendText(const QString& text, bool inLink)
    {
        openLines();
        qsizetype from = 0;
        for (const FoundPlaceholder& f : FindPlaceholders(text)) {
            markup(EscapeHtml(QStringView(text).mid(from, f.at - from)));
            pieces_.push_back({inLink ? HtmlPiece::Kind::PlainValue : HtmlPiece::Kind::Value, f.placeholder, {}});
            from = f.at + f.length;
            line_.plain = false;
        }
        markup(EscapeHtml(QStringView(text).mid(from)));
    }

    // The attribute's text as md4c gives it: its plain runs and its character references.
    UrlText urlText(const MD_ATTRIBUTE& attribute) const
    {
        UrlText url;
        std::vector<std::pair<QString, bool>> runs;  // text, is a reference
        for (int i = 0; attribute.substr_offsets && attribute.substr_offsets[i] < attribute.size; ++i) {
            const MD_OFFSET from = attribute.substr_offsets[i];
            const MD_OFFSET to = attribute.substr_offsets[i + 1];
            const QString run = QString::fromUtf8(attribute.text + from, qsizetype(to - from));
            const bool reference = attribute.substr_types[i] == MD_TEXT_ENTITY;
            runs.emplace_back(attribute.substr_types[i] == MD_TEXT_NULLCHAR ? QString(QChar(0xFFFD)) : run, reference);
        }
        url.onlyUrlPlaceholder = runs.size() == 1 && !runs[0].second && runs[0].first == PlaceholderText(Placeholder::Url);
        for (const auto& [run, reference] : runs) {
            url.literal += reference ? DecodedReference(run) : run;
            if (reference) {
                url.pieces.push_back({HtmlPiece::Kind::Markup, Placeholder::MemberName, run});
                continue;
            }
            qsizetype from = 0;
            for (const FoundPlaceholder& f : FindPlaceholders(run)) {
                url.pieces.push_back({HtmlPiece::Kind::Markup, Placeholder::MemberName,
                                      UrlAttribute(QStringView(run).mid(from, f.at - from))});
                url.pieces.push_back({HtmlPiece::Kind::UrlValue, f.placeholder, {}});
                from = f.at + f.length;
            }
            url.pieces.push_back({HtmlPiece::Kind::Markup, Placeholder::MemberName, UrlAttribute(QStringView(run).mid(from))});
        }
        return url;
    }

    QString attributeText(const MD_ATTRIBUTE& attribute) const
    {
        QString text;
        for (int i = 0; attribute.substr_offsets && attribute.substr_offsets[i] < attribute.size; ++i) {
            const MD_OFFSET from = attribute.substr_offsets[i];
            const QString run = QString::fromUtf8(attribute.text + from, qsizetype(attribute.substr_offsets[i + 1] - from));
            text += attribute.substr_types[i] == MD_TEXT_ENTITY ? DecodedReference(run) : run;
        }
        return text;
    }

    void appendPieces(const std::vector<HtmlPiece>& pieces)
    {
        for (const HtmlPiece& p : pieces) {
            if (p.kind == HtmlPiece::Kind::Markup)
                markup(p.text);
            else
                pieces_.push_back(p);
        }
    }

    // A link opens only outside another: HTML has no link inside a link, and md4c can give
    // one (an address or URL inside a link's text, among bytes that are no UTF-8). Each
    // link's kind is kept until it closes; only the outermost writes anything.
    void openLink(const MD_SPAN_A_DETAIL& detail)
    {
        if (link_ != Link::None) {
            links_.push_back(Link::Dropped);
            return;
        }
        links_.push_back(openOuterLink(detail));
        link_ = links_.back();
    }

    Link openOuterLink(const MD_SPAN_A_DETAIL& detail)
    {
        const UrlText url = urlText(detail.href);
        const QString title = attributeText(detail.title);
        const QString after = (title.isEmpty() ? QString() : u" title=\"" + EscapeHtml(title) + u'"') + u" style=\""
                              + QString::fromUtf16(kLinkStyle) + u"\"";
        openLines();
        if (url.onlyUrlPlaceholder) {
            pieces_.push_back({HtmlPiece::Kind::UrlLinkStart, Placeholder::Url, after});
            return Link::MemberUrl;
        }
        static const QRegularExpression allowed(u"^(https?://|mailto:)"_qs, QRegularExpression::CaseInsensitiveOption);
        if (!allowed.match(url.literal).hasMatch())
            return Link::Dropped;  // shown as its text alone
        markup(u"<a href=\""_qs);
        appendPieces(url.pieces);
        markup(u'"' + after + u'>');
        return Link::Open;
    }

    void closeLink()
    {
        if (links_.empty())
            return;
        const Link kind = links_.back();
        links_.pop_back();
        if (!links_.empty())
            return;  // an inner one, which wrote nothing
        if (kind == Link::Open)
            markup(u"</a>"_qs);
        else if (kind == Link::MemberUrl)
            pieces_.push_back({HtmlPiece::Kind::UrlLinkEnd, Placeholder::Url, {}});
        link_ = Link::None;
    }

    void openImage(const MD_SPAN_IMG_DETAIL& detail)
    {
        imageDepth_ = 1;
        alt_.clear();
        image_ = urlText(detail.src);
        imageTitle_ = attributeText(detail.title);
    }

    void closeImage()
    {
        // An image from anywhere but the web (a file, data, a member's URL) is its text.
        if (image_.onlyUrlPlaceholder || !IsWebUrl(image_.literal)) {
            appendText(alt_, link_ != Link::None);
            return;
        }
        openLines();
        markup(u"<img src=\""_qs);
        appendPieces(image_.pieces);
        markup(u"\" alt=\""_qs);
        // The alt text's placeholders are the member's values too, never links.
        qsizetype from = 0;
        for (const FoundPlaceholder& f : FindPlaceholders(alt_)) {
            markup(EscapeHtml(QStringView(alt_).mid(from, f.at - from)));
            pieces_.push_back({HtmlPiece::Kind::PlainValue, f.placeholder, {}});
            from = f.at + f.length;
        }
        markup(EscapeHtml(QStringView(alt_).mid(from)) + u'"'
               + (imageTitle_.isEmpty() ? QString() : u" title=\"" + EscapeHtml(imageTitle_) + u'"') + u" style=\""
               + QString::fromUtf16(kImageStyle) + u"\">");
    }

    // A heading underlined with "=" or "-" is a paragraph followed by a rule: that is how
    // publishers' separator lines read. md4c reports both forms alike, so the source
    // tells them apart: an ATX heading has its "#" on the line before its first text.
    void noteSourcePosition(MD_TEXTTYPE type, const MD_CHAR* text)
    {
        if (lines_ != Lines::Heading || heading_.decided)
            return;
        if (type != MD_TEXT_NORMAL && type != MD_TEXT_CODE && type != MD_TEXT_ENTITY)
            return;
        const char* begin = source_.constData();
        if (text < begin || text >= begin + source_.size())
            return;
        const char* lineStart = text;
        while (lineStart > begin && lineStart[-1] != '\n')
            --lineStart;
        heading_.decided = true;
        heading_.setext = !QByteArrayView(lineStart, text - lineStart).contains('#');
    }

    void closeHeading()
    {
        // A line of "#" alone is an empty heading to CommonMark, which shows nothing; it
        // stands between sections like the other separator lines.
        if (qsizetype(pieces_.size()) == heading_.start) {
            markup(Styled("hr", kRuleStyle) + u'\n');
            return;
        }
        const bool setext = heading_.decided && heading_.setext;
        const QByteArray tag = setext ? QByteArray("p") : QByteArray("h") + QByteArray::number(heading_.level);
        const QString open =
            Styled(tag.constData(), setext ? kParagraphStyle : kHeadingStyles[qBound(1, heading_.level, 6) - 1]);
        pieces_.insert(pieces_.begin() + heading_.start, {HtmlPiece::Kind::Markup, Placeholder::MemberName, open});
        if (setext)
            markup(u"</p>\n" + Styled("hr", kRuleStyle) + u'\n');
        else
            markup(u"</h" + QString::number(heading_.level) + u">\n");
    }

    std::vector<MD_SPANTYPE> spans_;  // the spans open, innermost last
    std::vector<Link> links_;         // the links open, outermost first

    const QByteArray& source_;
    std::vector<HtmlPiece> pieces_;
    QString pending_;
    Lines lines_ = Lines::Plain;
    Line line_;
    bool paragraphOpen_ = false;
    qsizetype firstPieceOfParagraph_ = 0;
    Heading heading_;
    bool inCodeBlock_ = false;
    Link link_ = Link::None;
    int imageDepth_ = 0;
    QString alt_;
    UrlText image_;
    QString imageTitle_;
};

}  // namespace

std::vector<HtmlPiece> RenderMarkdown(const QString& body)
{
    QString text = body;
    text.replace(u"\r\n"_qs, u"\n"_qs).replace(u'\r', u'\n');
    const QByteArray source = text.toUtf8();
    Renderer renderer(source);
    MD_PARSER parser{};
    parser.flags = MD_FLAG_NOHTML | MD_FLAG_NOINDENTEDCODEBLOCKS | MD_FLAG_PERMISSIVEURLAUTOLINKS
                   | MD_FLAG_PERMISSIVEEMAILAUTOLINKS;
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
        return static_cast<Renderer*>(self)->enterBlock(type, detail);
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
        return static_cast<Renderer*>(self)->leaveBlock(type, detail);
    };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
        return static_cast<Renderer*>(self)->enterSpan(type, detail);
    };
    parser.leave_span = [](MD_SPANTYPE type, void* detail, void* self) {
        return static_cast<Renderer*>(self)->leaveSpan(type, detail);
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* chunk, MD_SIZE size, void* self) {
        return static_cast<Renderer*>(self)->text(type, chunk, size);
    };
    if (md_parse(source.constData(), MD_SIZE(source.size()), &parser, &renderer) != 0)
        throw Error(u"本文を HTML にできませんでした（Markdown の読み取りに失敗しました）。"_qs);
    return renderer.take();
}

QString EscapeHtml(QStringView text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

bool IsWebUrl(QStringView url)
{
    if (!url.startsWith(u"http://", Qt::CaseInsensitive) && !url.startsWith(u"https://", Qt::CaseInsensitive))
        return false;
    for (QChar c : url)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

namespace {

bool IsLink(QStringView link)
{
    return IsWebUrl(link) || link.startsWith(u"mailto:", Qt::CaseInsensitive);
}

QString PercentEncoded(const QString& value)
{
    return QString::fromLatin1(value.toUtf8().toPercentEncoding());
}

}  // namespace

HtmlLayout::HtmlLayout(const QString& templateText, const QString& body, const HtmlIssueFields& fields)
{
    if (const QString problem = HtmlTemplateProblem(templateText); !problem.isEmpty())
        throw Error(problem);
    for (const TemplatePart& part : SplitHtmlTemplate(templateText)) {
        auto markup = [&](const QString& html) {
            if (html.isEmpty())
                return;
            if (!pieces_.empty() && pieces_.back().kind == HtmlPiece::Kind::Markup)
                pieces_.back().text += html;
            else
                pieces_.push_back({HtmlPiece::Kind::Markup, Placeholder::MemberName, html});
        };
        switch (part.field) {
        case TemplateField::None: markup(part.text); break;
        case TemplateField::Subject: markup(EscapeHtml(fields.subject)); break;
        case TemplateField::Magazine: markup(EscapeHtml(fields.magazine)); break;
        case TemplateField::Owner: markup(EscapeHtml(fields.owner)); break;
        case TemplateField::Address: markup(EscapeHtml(fields.address)); break;
        case TemplateField::Date: markup(EscapeHtml(fields.date)); break;
        case TemplateField::UnsubscribeUrl:
            pieces_.push_back({HtmlPiece::Kind::UnsubscribeLink, Placeholder::Unsubscribe, {}});
            break;
        case TemplateField::Unsubscribe:
            pieces_.push_back({HtmlPiece::Kind::Value, Placeholder::Unsubscribe, {}});
            break;
        case TemplateField::Body:
            for (HtmlPiece& piece : RenderMarkdown(body)) {
                if (piece.kind == HtmlPiece::Kind::Markup)
                    markup(piece.text);
                else
                    pieces_.push_back(std::move(piece));
            }
            break;
        }
    }
    for (const HtmlPiece& piece : pieces_)
        markupSize_ += piece.text.size();
}

QString HtmlLayout::render(const HtmlInsertions& values) const
{
    QString out;
    out.reserve(markupSize_ + 1024);
    bool urlLinkOpen = false;
    for (const HtmlPiece& piece : pieces_) {
        const HtmlInsertion& value = values[size_t(piece.placeholder)];
        switch (piece.kind) {
        case HtmlPiece::Kind::Markup:
            out += piece.text;
            break;
        case HtmlPiece::Kind::Value:
            if (IsLink(value.link))
                out += u"<a href=\"" + UrlAttribute(value.link) + u"\" style=\"" + QString::fromUtf16(kLinkStyle) + u"\">"
                       + EscapeHtml(value.text) + u"</a>";
            else
                out += EscapeHtml(value.text);
            break;
        case HtmlPiece::Kind::PlainValue:
            out += EscapeHtml(value.text);
            break;
        case HtmlPiece::Kind::UrlValue:
            out += PercentEncoded(value.text);
            break;
        case HtmlPiece::Kind::UrlLinkStart:
            urlLinkOpen = IsWebUrl(value.text);
            if (urlLinkOpen)
                out += u"<a href=\"" + UrlAttribute(value.text) + u'"' + piece.text + u'>';
            break;
        case HtmlPiece::Kind::UrlLinkEnd:
            if (urlLinkOpen)
                out += u"</a>";
            urlLinkOpen = false;
            break;
        case HtmlPiece::Kind::UnsubscribeLink:
            out += IsLink(value.link) ? UrlAttribute(value.link) : QString();
            break;
        }
    }
    return out;
}

}  // namespace yorukana
