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

QStringView TrimEnd(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && IsTrimmed(text[end - 1]))
        --end;
    return text.first(end);
}

// The first separator, or -1: fields are short, and a plain loop beats the general search.
qsizetype SeparatorIn(QStringView text, QChar separator)
{
    const QChar* const found = std::find(text.begin(), text.end(), separator);
    return found == text.end() ? -1 : found - text.begin();
}

QStringView AfterFirstSeparator(QStringView text, QChar separator)
{
    const qsizetype at = SeparatorIn(text, separator);
    return at < 0 ? QStringView() : text.sliced(at + 1);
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

// A field that began with a double quote and has not ended with one.
bool StillQuoted(QStringView field)
{
    return field.startsWith(u'"') && !TrimEnd(field).endsWith(u'"');
}

}  // namespace

bool SplitCsvFields(QStringView line, std::vector<QStringView>& fields, QString& scratch, QChar separator,
                    size_t maxFields)
{
    fields.clear();
    scratch.resize(0);
    const auto keep = [&](QStringView field) {
        if (fields.size() < maxFields)
            fields.push_back(field);
    };
    QStringView rest = line;
    while (!rest.isEmpty()) {
        const qsizetype at = SeparatorIn(rest, separator);
        if (at < 0) {
            // The last field is taken as it stands, spaces and all.
            keep(Unquoted(rest));
            return StillQuoted(rest);
        }
        const QStringView piece = TrimSpacesAndControls(rest.first(at));
        if (!piece.startsWith(u'"') || piece.endsWith(u'"')) {
            keep(Unquoted(piece));
            rest = rest.sliced(at + 1);
            continue;
        }
        // A quoted field holding separators: pieces are appended untrimmed until one
        // closes the quote, or the line runs out. They follow one another in the line, so
        // the field is one stretch of it unless the first piece lost spaces at its end.
        const QChar* const firstEnd = rest.data() + at;
        const QChar* end = firstEnd;
        bool lineEnds = false;
        do {
            rest = AfterFirstSeparator(rest, separator);
            const qsizetype next = SeparatorIn(rest, separator);
            if (next < 0) {
                end = rest.data() + rest.size();
                lineEnds = true;
                break;
            }
            end = rest.data() + next;
        } while (end[-1] != u'"');  // the field so far ends where `end` stands
        const QStringView tail(firstEnd, end);
        const bool oneStretch = piece.data() + piece.size() == firstEnd;
        if (fields.size() < maxFields) {
            QStringView field;
            if (oneStretch) {
                field = QStringView(piece.data(), end);
            } else {
                // Pieced fields never hold more than the line, so the scratch text never
                // moves once it has room for the line.
                if (scratch.capacity() < line.size())
                    scratch.reserve(line.size());
                const qsizetype from = scratch.size();
                scratch += piece;
                scratch += tail;
                field = QStringView(scratch).sliced(from);
            }
            fields.push_back(Unquoted(field));
        }
        if (lineEnds)
            return !TrimEnd(tail).endsWith(u'"');
        // The field, piece and tail, equal to the rest: it was the line's last.
        if (rest.size() == piece.size() + tail.size() && rest.startsWith(piece) && rest.sliced(piece.size()) == tail)
            break;
        rest = AfterFirstSeparator(rest, separator);
    }
    return false;
}

QStringList SplitCsvLine(QStringView line, QChar separator)
{
    std::vector<QStringView> views;
    QString scratch;
    SplitCsvFields(line, views, scratch, separator);
    QStringList fields;
    fields.reserve(qsizetype(views.size()));
    for (const QStringView field : views)
        fields.append(field.toString());
    return fields;
}

QChar SeparatorOfFirstLine(QStringView line)
{
    return line.contains(u'\t') && !line.contains(u',') ? QChar(u'\t') : QChar(u',');
}

QString QuotedCsvField(const QString& value)
{
    return u'"' + value + u'"';
}

// ---- Encodings ----

namespace {

constexpr qsizetype kShownLineLength = 80;

// Where a line of the bytes begins and ends, and its number: the line holding `offset`.
struct ByteLine {
    int number = 1;
    qsizetype begin = 0;
    qsizetype end = 0;
};

ByteLine LineHolding(QByteArrayView bytes, qsizetype offset)
{
    ByteLine line;
    for (qsizetype i = 0; i < offset; ++i) {
        const char c = bytes[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
            ++line.number;
            line.begin = i + 1;
        }
    }
    line.end = offset;
    while (line.end < bytes.size() && bytes[line.end] != '\n' && bytes[line.end] != '\r')
        ++line.end;
    return line;
}

EncodingDoubt::Line ShownBothWays(QByteArrayView bytes, qsizetype offset)
{
    const ByteLine at = LineHolding(bytes, offset);
    const QByteArrayView line = bytes.sliced(at.begin, at.end - at.begin);
    return {at.number, QString::fromUtf8(line), FromCp932(line)};
}

QString Shortened(const QString& text)
{
    return text.size() > kShownLineLength ? text.left(kShownLineLength) + u"…" : text;
}

}  // namespace

QString EncodingDoubtText(const EncodingDoubt& doubt)
{
    const auto shown = [](const EncodingDoubt::Line& line) -> QString {
        return u"  UTF-8 として: " + Shortened(line.asUtf8) + u"\n  Shift_JIS として: " + Shortened(line.asCp932);
    };
    QString text = u"UTF-8 として読むと "_qs + QString::number(doubt.utf8Breaks.number)
                   + u" 行目に、Shift_JIS として読むと " + QString::number(doubt.cp932Breaks.number)
                   + u" 行目に、文字として読めないバイトがあります。\n";
    if (doubt.readsBothWays.number > 0)
        text += QString::number(doubt.readsBothWays.number) + u" 行目 (どちらでも読める行。見比べてください):\n"
                + shown(doubt.readsBothWays) + u'\n';
    text += QString::number(doubt.utf8Breaks.number) + u" 行目:\n" + shown(doubt.utf8Breaks);
    if (doubt.cp932Breaks.number != doubt.utf8Breaks.number)
        text += u'\n' + QString::number(doubt.cp932Breaks.number) + u" 行目:\n" + shown(doubt.cp932Breaks);
    return text;
}

InputEncodingError::InputEncodingError(const QString& path, const EncodingDoubt& doubt)
    : InputFileError(path + u" の文字コードを決められません。" + EncodingDoubtText(doubt)), doubt_(doubt)
{
}

namespace {

// The text of the bytes, up to a Ctrl+Z: neither CP932 nor UTF-8 uses its byte inside a
// character.
QByteArrayView TextPart(QByteArrayView bytes)
{
    const qsizetype end = bytes.indexOf('\x1A');
    return end < 0 ? bytes : bytes.first(end);
}

// The first line beyond ASCII that both readings take, among the first few thousand.
EncodingDoubt::Line ReadingBothWays(QByteArrayView text)
{
    constexpr int kLooked = 5000;
    qsizetype begin = 0;
    for (int number = 1; number <= kLooked && begin < text.size(); ++number) {
        qsizetype end = begin;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QByteArrayView line = text.sliced(begin, end - begin);
        if (!IsAsciiBytes(line) && FirstInvalidUtf8(line) < 0 && FirstInvalidCp932(line) < 0)
            return {number, QString::fromUtf8(line), FromCp932(line)};
        begin = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    }
    return {};
}

std::optional<EncodingDoubt> DoubtOf(QByteArrayView text)
{
    const qsizetype utf8 = FirstInvalidUtf8(text);
    if (utf8 < 0)
        return std::nullopt;
    const qsizetype cp932 = FirstInvalidCp932(text);
    if (cp932 < 0)
        return std::nullopt;
    return EncodingDoubt{ShownBothWays(text, utf8), ShownBothWays(text, cp932), ReadingBothWays(text)};
}

}  // namespace

std::optional<EncodingDoubt> InputEncodingDoubt(const QString& path)
{
    std::unique_ptr<FileBytes> file;
    try {
        file = std::make_unique<FileBytes>(path);
    } catch (const FileError& e) {
        throw InputFileError(e.text());
    }
    if (MarkedTextForm(file->view()))
        return std::nullopt;
    return DoubtOf(TextPart(file->view()));
}

InputLines::InputLines(const QString& path, TextEncoding encoding)
{
    try {
        file_ = std::make_unique<FileBytes>(path);
    } catch (const FileError& e) {
        throw InputFileError(e.text());
    }
    bytes_ = file_->view();
    if (const std::optional<TextBytesForm> marked = MarkedTextForm(bytes_)) {
        form_ = marked->form;
        at_ = marked->start;
    } else {
        const QByteArrayView text = TextPart(bytes_);
        // Chosen from the whole text: one stray byte in a UTF-8 file must not turn every
        // name into CP932 mojibake, and a file both readings break is asked about.
        if (IsAsciiBytes(text) || FirstInvalidUtf8(text) >= 0) {
            form_ = TextForm::Cp932;
            if (encoding == TextEncoding::Utf8)
                form_ = TextForm::Utf8;
            else if (encoding == TextEncoding::Automatic && !IsAsciiBytes(text)) {
                if (const std::optional<EncodingDoubt> doubt = DoubtOf(text))
                    throw InputEncodingError(path, *doubt);
            }
        } else {
            form_ = encoding == TextEncoding::Cp932 ? TextForm::Cp932 : TextForm::Utf8;
        }
    }
    if (form_ == TextForm::Utf16LE || form_ == TextForm::Utf16BE) {
        text_ = FromUtf16Bytes(bytes_.sliced(at_), form_ == TextForm::Utf16BE);
        bytes_ = {};
        file_.reset();
        at_ = 0;
        end_ = text_.indexOf(u'\x1A');
        if (end_ < 0)
            end_ = text_.size();
        const QStringView text = QStringView(text_).first(end_);
        count_ = text.count(u'\n');
        for (qsizetype i = text.indexOf(u'\r'); i >= 0; i = text.indexOf(u'\r', i + 1))
            count_ += i + 1 == text.size() || text[i + 1] != u'\n';
        if (!text.isEmpty() && !text.endsWith(u'\n') && !text.endsWith(u'\r'))
            ++count_;
        return;
    }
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

bool InputLines::nextUtf16(QStringView& line)
{
    const QStringView text = QStringView(text_).first(end_);
    qsizetype stop = at_;
    while (stop < end_ && text[stop] != u'\n' && text[stop] != u'\r')
        ++stop;
    line_ = text.sliced(at_, stop - at_).toString();
    // A unit without its pair is no character.
    replaced_ = false;
    for (qsizetype i = 0; i < line_.size(); ++i) {
        if (line_[i].isHighSurrogate() && i + 1 < line_.size() && line_[i + 1].isLowSurrogate()) {
            ++i;
        } else if (line_[i].isSurrogate()) {
            line_[i] = QChar::ReplacementCharacter;
            replaced_ = true;
        }
    }
    at_ = stop + (stop < end_ && text[stop] == u'\r' && stop + 1 < end_ && text[stop + 1] == u'\n' ? 2 : 1);
    line = line_;
    return true;
}

bool InputLines::next(QStringView& line)
{
    if (at_ >= end_)
        return false;
    if (form_ == TextForm::Utf16LE || form_ == TextForm::Utf16BE)
        return nextUtf16(line);
    const char* p = bytes_.constData();
    const char* lf = static_cast<const char*>(std::memchr(p + at_, '\n', size_t(end_ - at_)));
    const char* stopAt = lf ? lf : p + end_;
    if (const void* cr = std::memchr(p + at_, '\r', size_t(stopAt - (p + at_))))
        stopAt = static_cast<const char*>(cr);
    const qsizetype stop = stopAt - p;
    const QByteArrayView bytes(p + at_, stop - at_);
    if (form_ == TextForm::Utf8) {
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

QStringList ReadInputLines(const QString& path, TextEncoding encoding)
{
    InputLines lines(path, encoding);
    QStringList all;
    all.reserve(lines.count());
    for (QStringView line; lines.next(line);)
        all.append(line.toString());
    return all;
}

// ---- Records ----

CsvRecords::CsvRecords(const QString& path, TextEncoding encoding, size_t fieldsUsed)
    : lines_(path, encoding), used_(fieldsUsed)
{
    // Back to where the first line began, which is past a byte order mark.
    const qsizetype start = lines_.position();
    QStringView first;
    if (lines_.next(first))
        separator_ = SeparatorOfFirstLine(first);
    lines_.seek(start);
}

bool CsvRecords::skipLine()
{
    QStringView line;
    if (!lines_.next(line))
        return false;
    ++nextLine_;
    return true;
}

bool CsvRecords::next()
{
    QStringView line;
    if (!lines_.next(line))
        return false;
    first_ = last_ = nextLine_++;
    unclosed_ = false;
    replaced_ = lines_.replacedBytes();
    empty_ = line.isEmpty();
    if (empty_) {
        fields_.clear();
        return true;
    }
    if (!SplitCsvFields(line, fields_, scratch_, separator_, used_))
        return true;
    // A line end inside double quotes: the record goes on with the next line.
    const qsizetype afterFirst = lines_.position();
    const qsizetype firstLength = line.size();
    record_ = line.toString();
    bool replaced = replaced_;
    for (int taken = 1;; ++taken) {
        QStringView more;
        if (taken == kMaxRecordLines || !lines_.next(more)) {
            // A stray quote, not a cell with line breaks: the first line alone, read as if
            // the quote closed at its end, and the next record begins on the line after it.
            lines_.seek(afterFirst);
            nextLine_ = first_ + 1;
            unclosed_ = true;
            SplitCsvFields(QStringView(record_).first(firstLength), fields_, scratch_, separator_, used_);
            return true;
        }
        record_ += u'\n';
        record_ += more;
        replaced = replaced || lines_.replacedBytes();
        if (!SplitCsvFields(record_, fields_, scratch_, separator_, used_)) {
            last_ = first_ + taken;
            nextLine_ = last_ + 1;
            replaced_ = replaced;
            return true;
        }
    }
}

}  // namespace yorukana
