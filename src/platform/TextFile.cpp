/*
 * Turns file bytes into QString and back. Reading picks the encoding from a byte order mark, then
 * from the bytes being non-ASCII but valid UTF-8, and otherwise takes CP932; DecodeTextBytes then
 * converts accordingly. Writing first makes line ends CR LF, then encodes, then passes through
 * WriteFileBytes. FileBytes is the separate route for raw contents, held either in an anonymous
 * mapping or in a QByteArray. Failed opens, reads and writes throw FileError.
 */
#include "platform/TextFile.h"

#include "platform/Cp932.h"
#include "platform/SystemText.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <sys/mman.h>

namespace yorukana {

namespace {

// Stops at the first byte that cannot be UTF-8, which in CP932 text comes within the first
// few characters; decoding the whole file just to learn that would double the reading.
bool IsValidUtf8(QByteArrayView bytes)
{
    return FirstInvalidUtf8(bytes) < 0;
}

}  // namespace

// Gives the offset of the lead byte of the bad sequence, not of the byte inside it that broke the
// rule; -1 for valid or empty input.
qsizetype FirstInvalidUtf8(QByteArrayView bytes)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* p = begin;
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        int more;
        char32_t code, minimum;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, code = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, code = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, code = c & 0x07, minimum = 0x10000;
        } else {
            return p - begin;
        }
        // A sequence takes more + 1 bytes, so one cut off by the end of the input is invalid; this
        // also keeps p[i] below in bounds.
        if (end - p <= more)
            return p - begin;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return p - begin;
            // Each trail byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042 (あ).
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past
        // Unicode's end and encoded surrogates (ED A0 80 is 0xD800).
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return p - begin;
        p += more + 1;
    }
    return -1;
}

std::optional<TextBytesForm> MarkedTextForm(QByteArrayView bytes)
{
    // The number is how many bytes the mark takes, which DecodeTextBytes skips.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return TextBytesForm{TextForm::Utf8, 3};
    if (bytes.startsWith("\xFF\xFE"))
        return TextBytesForm{TextForm::Utf16LE, 2};
    if (bytes.startsWith("\xFE\xFF"))
        return TextBytesForm{TextForm::Utf16BE, 2};
    return std::nullopt;
}

TextBytesForm TextFormOf(QByteArrayView bytes)
{
    if (const std::optional<TextBytesForm> marked = MarkedTextForm(bytes))
        return *marked;
    // Pure ASCII is reported as Cp932; the decoded text is the same either way.
    return {!IsAsciiBytes(bytes) && IsValidUtf8(bytes) ? TextForm::Utf8 : TextForm::Cp932, 0};
}

QString FromUtf16Bytes(QByteArrayView bytes, bool bigEndian)
{
    // Halving rounds down, so an odd last byte is dropped: 5 bytes give 2 units.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const char* in = bytes.constData();
    for (qsizetype i = 0; i < text.size(); ++i, in += 2)
        out[i] = bigEndian ? qFromBigEndian<char16_t>(in) : qFromLittleEndian<char16_t>(in);
    return text;
}

bool IsUtf8Text(const QByteArray& bytes)
{
    return TextFormOf(bytes).utf8();
}

QString DecodeTextBytes(const QByteArray& bytes)
{
    const TextBytesForm form = TextFormOf(bytes);
    const QByteArrayView text = QByteArrayView(bytes).sliced(form.start);
    switch (form.form) {
    case TextForm::Utf8: return QString::fromUtf8(text);
    case TextForm::Utf16LE:
    case TextForm::Utf16BE: {
        // A unit without its pair is no character: shown as the replacement character.
        QString decoded = FromUtf16Bytes(text, form.form == TextForm::Utf16BE);
        // A complete pair is stepped over as a whole, so its low half is not taken for a lone one.
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            if (decoded[i].isHighSurrogate() && i + 1 < decoded.size() && decoded[i + 1].isLowSurrogate())
                ++i;
            else if (decoded[i].isSurrogate())
                decoded[i] = QChar::ReplacementCharacter;
        }
        return decoded;
    }
    case TextForm::Cp932: break;
    }
    return FromCp932(text);
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(FileFailureText(u"読めません"_qs, path, file));
    QByteArray bytes = file.readAll();
    // readAll returns what it got even when a read fails, so only the error state tells a partial
    // result from a whole one.
    if (file.error() != QFileDevice::NoError)
        throw FileError(FileFailureText(u"読めません"_qs, path, file));
    return bytes;
}

FileBytes::FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(FileFailureText(u"読めません"_qs, path, file));
    // 2 MiB. Smaller files take the plain QByteArray route below. The mapping is rounded up past
    // the measured size: 5 MiB maps 6, and exactly 4 MiB also maps 6, so there is room left for
    // the read that reports the end.
    constexpr qint64 kHugePage = 2 << 20;
    const qint64 expected = file.size();
    if (expected >= kHugePage) {
        // Room for the file to have grown a little since it was measured.
        mapped_ = size_t((expected + kHugePage) / kHugePage * kHugePage);
        void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            // Zero marks that nothing is mapped, so unmap leaves memory alone, and reading goes on
            // the plain way.
            mapped_ = 0;
        } else {
            madvise(memory, mapped_, MADV_HUGEPAGE);  // a hint: without it the pages are small
            data_ = static_cast<char*>(memory);
            while (size_ < qsizetype(mapped_)) {
                const qint64 got = file.read(data_ + size_, qint64(mapped_) - size_);
                if (got < 0) {
                    // The message is built before unmapping, which could change errno. The unmap
                    // is explicit because a constructor that throws does not run its own
                    // destructor.
                    const QString failure = FileFailureText(u"読めません"_qs, path, file);
                    unmap();
                    throw FileError(failure);
                }
                // End of file: data_ stays in the mapping, owned_ stays empty, and size_ counts
                // the bytes really read, even if the file shrank.
                if (got == 0)
                    return;
                size_ += got;
            }
            // Still more: the file grew past the room left. Read on the plain way.
            owned_ = QByteArray(data_, size_);
            // The bytes were copied into owned_ just before, so the mapping can go.
            unmap();
        }
    }
    // Appends, because owned_ may already hold the part read through the mapping; otherwise it
    // starts empty.
    owned_ += file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(FileFailureText(u"読めません"_qs, path, file));
    // Taken after the last append, which may have moved the storage.
    data_ = owned_.data();
    size_ = owned_.size();
}

FileBytes::~FileBytes()
{
    unmap();
}

void FileBytes::unmap() noexcept
{
    if (mapped_)
        munmap(data_, mapped_);
    // Resetting makes a second call harmless, as when the destructor runs after the constructor
    // has already unmapped.
    mapped_ = 0;
    data_ = nullptr;
    size_ = 0;
}

QString ReadTextFile(const QString& path)
{
    return DecodeTextBytes(ReadFileBytes(path));
}

// CR LF, a lone CR and a lone LF each end a line. "a\n\nb\n" gives "a", "" and "b": empty lines
// are kept, but a final line end adds none. Empty text gives an empty list.
QStringList SplitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, i - start).toString());
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.sliced(start).toString());
    return lines;
}

QString WithCrLfLineEnds(QStringView text)
{
    QString normalised;
    // A sixteenth extra is a guess at the added characters; the string still grows if there are
    // more.
    normalised.reserve(text.size() + text.size() / 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            // An existing CR LF is consumed as one line end, so text already normalised comes out
            // unchanged.
            if (i + 1 < n && text[i + 1] == u'\n')
                ++i;
            normalised += u"\r\n";
        } else if (c == u'\n') {
            normalised += u"\r\n";
        } else {
            normalised += c;
        }
    }
    return normalised;
}

QByteArray EncodeTextForFile(QStringView text)
{
    return ToCp932(WithCrLfLineEnds(text));
}

namespace {

void WriteFileBytes(const QString& path, const QByteArray& bytes, bool atomic)
{
    // The bytes reach the system only at the flush: on a full disk it is the flush that
    // fails, and a save file's commit would still say yes, leaving an empty file.
    if (atomic) {
        // Until commit succeeds the old file at path stays as it was; leaving by the throw
        // discards the new bytes. The plain route below empties the file on opening.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
            throw FileError(FileFailureText(u"書き込めません"_qs, path, file));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw FileError(FileFailureText(u"書き込めません"_qs, path, file));
}

}  // namespace

// Characters with no CP932 form are written as "?"; WriteTextFileKeepingText is the one that
// avoids that loss.
void WriteTextFile(const QString& path, QStringView text, bool atomic)
{
    WriteFileBytes(path, EncodeTextForFile(text), atomic);
}

// Writes no byte order mark, so TextFormOf has to recognise the encoding from the contents.
void WriteUtf8TextFile(const QString& path, QStringView text, bool atomic)
{
    WriteFileBytes(path, WithCrLfLineEnds(text).toUtf8(), atomic);
}

// Returns true when the file was saved as UTF-8. The fit decides for look-alikes: 〜 is saved as ～
// in CP932 under AnyForm, but switches the whole file to UTF-8 under SameOnReading.
bool WriteTextFileKeepingText(const QString& path, QStringView text, Cp932Fit fit)
{
    const QString lines = WithCrLfLineEnds(text);
    QByteArray bytes;
    const bool utf8 = !TryToCp932(lines, fit, bytes);
    // Replaces whatever the failed conversion left in bytes. With the mark, MarkedTextForm settles
    // the encoding on reading without a guess.
    if (utf8)
        bytes = "\xEF\xBB\xBF" + lines.toUtf8();
    WriteFileBytes(path, bytes, true);
    return utf8;
}

QString Utf8SavedNotice()
{
    return u"Shift_JIS では書けない文字があるため、UTF-8 (BOM 付き) で保存しました。"_qs;
}

}  // namespace yorukana
