#include "members/Csv.h"

#include "platform/Cp932.h"
#include "platform/TextFile.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace yorukana {
namespace {

bool IsTrimmed(QChar c)
{
    return c.unicode() <= 32;
}

QStringView TrimSpacesAndControls(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// The first comma, or -1: fields are short, and a plain loop beats the general search.
qsizetype CommaIn(QStringView text)
{
    const QChar* const found = std::find(text.begin(), text.end(), u',');
    return found == text.end() ? -1 : found - text.begin();
}

QStringView AfterFirstComma(QStringView text)
{
    const qsizetype comma = CommaIn(text);
    return comma < 0 ? QStringView() : text.sliced(comma + 1);
}

// The field without one opening and one closing double quote.
QStringView Unquoted(QStringView field)
{
    if (field.startsWith(u'"'))
        field = field.sliced(1);
    if (field.endsWith(u'"'))
        field.chop(1);
    return field;
}

}  // namespace

void SplitCsvFields(QStringView line, std::vector<QStringView>& fields, QString& scratch)
{
    fields.clear();
    // Pieced fields never hold more than the line, so the scratch text never moves.
    scratch.resize(0);
    scratch.reserve(line.size());
    QStringView rest = line;
    while (!rest.isEmpty()) {
        const qsizetype comma = CommaIn(rest);
        if (comma < 0) {
            // The last field is taken as it stands, spaces and all.
            fields.push_back(Unquoted(rest));
            break;
        }
        const QStringView piece = TrimSpacesAndControls(rest.first(comma));
        if (!piece.startsWith(u'"') || piece.endsWith(u'"')) {
            fields.push_back(Unquoted(piece));
            rest = rest.sliced(comma + 1);
            continue;
        }
        // A quoted field holding commas: pieces are appended untrimmed until one closes
        // the quote, or the line runs out. They follow one another in the line, so the
        // field is one stretch of it unless the first piece lost spaces at its end.
        const QChar* const firstEnd = rest.data() + comma;
        const QChar* end = firstEnd;
        bool lineEnds = false;
        do {
            rest = AfterFirstComma(rest);
            const qsizetype next = CommaIn(rest);
            if (next < 0) {
                end = rest.data() + rest.size();
                lineEnds = true;
                break;
            }
            end = rest.data() + next;
        } while (end[-1] != u'"');  // the field so far ends where `end` stands
        QStringView field;
        if (piece.data() + piece.size() == firstEnd) {
            field = QStringView(piece.data(), end);
        } else {
            const qsizetype from = scratch.size();
            scratch += piece;
            scratch += QStringView(firstEnd, end);
            field = QStringView(scratch).sliced(from);
        }
        fields.push_back(Unquoted(field));
        if (lineEnds || field == rest)
            break;
        rest = AfterFirstComma(rest);
    }
}

QStringList SplitCsvLine(QStringView line)
{
    std::vector<QStringView> views;
    QString scratch;
    SplitCsvFields(line, views, scratch);
    QStringList fields;
    fields.reserve(qsizetype(views.size()));
    for (const QStringView field : views)
        fields.append(field.toString());
    return fields;
}

QString QuotedCsvField(const QString& value)
{
    return u'"' + value + u'"';
}

InputLines::InputLines(const QString& path)
{
    try {
        file_ = std::make_unique<FileBytes>(path);
    } catch (const FileError& e) {
        throw InputFileError(e.text());
    }
    bytes_ = file_->view();
    const TextBytesForm form = TextFormOf(bytes_);
    utf8_ = form.utf8;
    at_ = form.start;
    // Neither CP932 nor UTF-8 uses the bytes of Ctrl+Z, CR or LF inside a character, so
    // the text ends and is cut into lines where those bytes stand.
    end_ = bytes_.indexOf('\x1A', at_);
    if (end_ < 0)
        end_ = bytes_.size();
    // Lines: one per LF, one per CR that no LF follows, and one for text after the last.
    const char* const begin = bytes_.constData() + at_;
    const char* const end = bytes_.constData() + end_;
    const auto each = [begin, end](char c, auto&& use) {
        for (const char* at = begin; (at = static_cast<const char*>(std::memchr(at, c, size_t(end - at)))); ++at)
            use(at);
    };
    each('\n', [this](const char*) { ++count_; });
    each('\r', [this, end](const char* at) { count_ += at + 1 == end || at[1] != '\n'; });
    if (end > begin && end[-1] != '\n' && end[-1] != '\r')
        ++count_;
}

bool InputLines::next(QStringView& line)
{
    if (at_ >= end_)
        return false;
    const char* p = bytes_.constData();
    const char* lf = static_cast<const char*>(std::memchr(p + at_, '\n', size_t(end_ - at_)));
    const char* stopAt = lf ? lf : p + end_;
    if (const void* cr = std::memchr(p + at_, '\r', size_t(stopAt - (p + at_))))
        stopAt = static_cast<const char*>(cr);
    const qsizetype stop = stopAt - p;
    const QByteArrayView bytes(p + at_, stop - at_);
    if (utf8_) {
        // The BOM is gone already; one at the start of a later line is a character like any other.
        thread_local QStringDecoder decoder(QStringConverter::Utf8,
                                            QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        line_.resize(decoder.requiredSpace(bytes.size()));
        const QChar* end = decoder.appendToBuffer(line_.data(), bytes);
        line_.truncate(end - line_.constData());
        // A U+FFFD the bytes spell themselves is a character like any other.
        replaced_ = line_.contains(u'\uFFFD') && FirstInvalidUtf8(bytes) >= 0;
    } else {
        replaced_ = FromCp932(bytes, line_) > 0;
    }
    at_ = stop + (stop < end_ && p[stop] == '\r' && stop + 1 < end_ && p[stop + 1] == '\n' ? 2 : 1);
    line = line_;
    return true;
}

QStringList ReadInputLines(const QString& path)
{
    InputLines lines(path);
    QStringList all;
    all.reserve(lines.count());
    for (QStringView line; lines.next(line);)
        all.append(line.toString());
    return all;
}

}  // namespace yorukana
