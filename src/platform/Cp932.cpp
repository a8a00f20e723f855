#include "platform/Cp932.h"

#include <QtEndian>

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace yorukana {
namespace {

// Characters that Linux input methods and files produce for glyphs CP932 spells with
// other code points. Without this the wave dash typed on a Linux desktop would travel as "?".
char16_t CompatibleForm(char16_t c)
{
    switch (c) {
    case 0x301C: return 0xFF5E;  // WAVE DASH -> FULLWIDTH TILDE
    case 0x2016: return 0x2225;  // DOUBLE VERTICAL LINE -> PARALLEL TO
    case 0x2212: return 0xFF0D;  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    case 0x00A2: return 0xFFE0;  // CENT SIGN
    case 0x00A3: return 0xFFE1;  // POUND SIGN
    case 0x00AC: return 0xFFE2;  // NOT SIGN
    case 0x2014: return 0x2015;  // EM DASH -> HORIZONTAL BAR
    default: return c;
    }
}

// One converter per thread and direction: iconv_t is not thread-safe and costly to open.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from))
    {
        if (handle_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as it can; returns false at an unconvertible or incomplete sequence,
    // with in/out advanced to it.
    bool convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft)
    {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        size_t rc = iconv(handle_, const_cast<char**>(&in), &inLeft, &out, &outLeft);
        if (rc != static_cast<size_t>(-1))
            return true;
        if (errno == E2BIG)
            throw std::logic_error("iconv output buffer too small");
        return false;
    }

private:
    iconv_t handle_;
};

constexpr const char* kUtf16 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";

Converter& ToCp932Converter()
{
    thread_local Converter converter("CP932", kUtf16);
    return converter;
}

Converter& FromCp932Converter()
{
    thread_local Converter converter(kUtf16, "CP932");
    return converter;
}

bool IsAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

}  // namespace

QByteArray ToCp932(QStringView text)
{
    if (IsAscii(text))
        return text.toLatin1();

    QString source = text.toString();
    for (QChar& c : source)
        c = QChar(CompatibleForm(c.unicode()));

    QByteArray result(source.size() * 2, Qt::Uninitialized);
    const char* in = reinterpret_cast<const char*>(source.utf16());
    size_t inLeft = size_t(source.size()) * 2;
    char* out = result.data();
    size_t outLeft = size_t(result.size());
    Converter& converter = ToCp932Converter();
    while (!converter.convert(in, inLeft, out, outLeft)) {
        // Skip one character: a surrogate pair is one character and one "?".
        const char16_t unit = qFromUnaligned<char16_t>(in);
        size_t skip = (QChar::isHighSurrogate(unit) && inLeft >= 4) ? 4 : 2;
        in += skip;
        inLeft -= skip;
        *out++ = '?';
        --outLeft;
    }
    result.resize(out - result.data());
    return result;
}

QString FromCp932(QByteArrayView bytes)
{
    if (IsAsciiBytes(bytes))
        return QString::fromLatin1(bytes);

    QString result(bytes.size(), Qt::Uninitialized);
    const char* in = bytes.data();
    size_t inLeft = size_t(bytes.size());
    char* out = reinterpret_cast<char*>(result.data());
    size_t outLeft = size_t(result.size()) * 2;
    Converter& converter = FromCp932Converter();
    while (!converter.convert(in, inLeft, out, outLeft)) {
        ++in;
        --inLeft;
        qToUnaligned<char16_t>(0xFFFD, out);
        out += 2;
        outLeft -= 2;
    }
    result.resize((out - reinterpret_cast<char*>(result.data())) / 2);
    return result;
}

bool IsAsciiBytes(QByteArrayView bytes)
{
    for (char b : bytes)
        if (static_cast<unsigned char>(b) >= 0x80)
            return false;
    return true;
}

qsizetype Cp932Length(QStringView text)
{
    return IsAscii(text) ? text.size() : ToCp932(text).size();
}

bool IsCp932Representable(QStringView text)
{
    if (IsAscii(text))
        return true;
    const QByteArray bytes = ToCp932(text);
    // "?" in the output that was not "?" in the input marks a lost character.
    return bytes.count('?') == text.count(u'?');
}

bool IsSingleByteCp932(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 && !(u >= 0xFF61 && u <= 0xFF9F))
            return false;
    }
    return true;
}

}  // namespace yorukana
