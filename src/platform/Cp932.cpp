#include "platform/Cp932.h"

#include <QtEndian>

#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <stdexcept>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace yorukana {
namespace {

constexpr const char* kUtf16 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";
constexpr char16_t kNoChar = 0xFFFF;   // a noncharacter: CP932 decodes to none
constexpr quint16 kNoCode = kNoCp932Code;  // no CP932 code is 0xFFFF

class Iconv {
public:
    Iconv(const char* to, const char* from) : handle_(iconv_open(to, from))
    {
        if (handle_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(handle_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // The whole input converted, or nothing: an empty result, with `incomplete` set when
    // the input ended inside a sequence.
    QByteArray convert(QByteArrayView input, bool* incomplete = nullptr)
    {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char buffer[8];
        char* in = const_cast<char*>(input.data());
        size_t inLeft = size_t(input.size());
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(handle_, &in, &inLeft, &out, &outLeft);
        if (incomplete)
            *incomplete = rc == size_t(-1) && errno == EINVAL;
        if (rc == size_t(-1) || inLeft != 0)
            return {};
        return QByteArray(buffer, out - buffer);
    }

private:
    iconv_t handle_;
};

// glibc's CP932 converter answers each character alike wherever it stands, so every
// answer it can give is asked once and kept in a table: converting through iconv itself
// went through UCS-4 and cost more than the rest of a CSV import. The tables take a few
// milliseconds to fill, on first use in the process.
struct DecodingTable {
    std::array<char16_t, 256> single{};  // kNoChar: no character of one byte
    std::array<bool, 256> lead{};        // the first byte of a two-byte character
    std::vector<char16_t> pair = std::vector<char16_t>(0x10000, kNoChar);  // lead << 8 | trail
};

const DecodingTable& Decoding()
{
    static const DecodingTable table = [] {
        DecodingTable t;
        Iconv from(kUtf16, "CP932");
        const auto character = [](const QByteArray& utf16) {
            return utf16.size() == 2 ? qFromUnaligned<char16_t>(utf16.constData()) : kNoChar;
        };
        for (int b = 0; b < 0x100; ++b) {
            bool incomplete = false;
            const char byte = char(b);
            t.single[size_t(b)] = character(from.convert(QByteArrayView(&byte, 1), &incomplete));
            t.lead[size_t(b)] = incomplete;
            if (!incomplete)
                continue;
            for (int trail = 0; trail < 0x100; ++trail) {
                const char bytes[2] = {byte, char(trail)};
                t.pair[size_t(b << 8 | trail)] = character(from.convert(QByteArrayView(bytes, 2)));
            }
        }
        return t;
    }();
    return table;
}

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

// The CP932 code of every UTF-16 unit (after CompatibleForm); kNoCode for none, and for
// surrogates, whose characters CP932 lacks.
const std::vector<quint16>& Encoding()
{
    static const std::vector<quint16> table = [] {
        std::vector<quint16> t(0x10000, kNoCode);
        Iconv to("CP932", kUtf16);
        for (char32_t u = 0; u < 0x10000; ++u) {
            if (QChar::isSurrogate(u))
                continue;
            char unit[2];
            qToUnaligned<char16_t>(CompatibleForm(char16_t(u)), unit);
            const QByteArray code = to.convert(QByteArrayView(unit, 2));
            if (code.size() == 1)
                t[u] = quint8(code[0]);
            else if (code.size() == 2)
                t[u] = quint16(quint8(code[0]) << 8 | quint8(code[1]));
        }
        return t;
    }();
    return table;
}

// How a lead byte's row ranks as a home for a character that has several codes; -1 for a
// lead byte outside rows 1-94.
int RowPreference(quint8 lead)
{
    if (lead == 0x87)
        return 1;  // NEC special characters, row 13
    if (lead == 0xED || lead == 0xEE)
        return 2;  // NEC-selected IBM extensions, rows 89-92
    if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF))
        return 0;  // JIS X 0208; CP932 leaves the other rows of this range empty
    return -1;
}

constexpr quint16 kUserDefinedFirst = 0xF040;
constexpr quint16 kUserDefinedLast = 0xF9FC;
constexpr quint16 kBeyondRowsFirst = 0xF000;  // lead bytes 0xF0-0xFF lie past row 94

// For every code past row 94, the code in rows 1-94 of the same character, or 0. The code
// page lists its own duplicates: codes that its converter decodes to one character.
const std::vector<quint16>& CommonRowCodes()
{
    static const std::vector<quint16> table = [] {
        const DecodingTable& decoding = Decoding();
        std::vector<quint16> best(0x10000, 0);  // by character: its preferred code in rows 1-94
        for (quint32 code = 0x8100; code < kBeyondRowsFirst; ++code) {
            const char16_t c = decoding.pair[code];
            const int preference = RowPreference(quint8(code >> 8));
            if (c == kNoChar || preference < 0)
                continue;
            quint16& chosen = best[c];
            if (chosen == 0 || preference < RowPreference(quint8(chosen >> 8)))
                chosen = quint16(code);
        }
        std::vector<quint16> t(0x10000 - kBeyondRowsFirst, 0);
        for (quint32 code = kBeyondRowsFirst; code < 0x10000; ++code) {
            const char16_t c = decoding.pair[code];
            if (c != kNoChar)
                t[code - kBeyondRowsFirst] = best[c];
        }
        return t;
    }();
    return table;
}

// Encoding() with kNoCode also for every character whose code reads back as another one:
// CompatibleForm's characters, and those glibc maps to a code of another character (¥ to
// the backslash's 0x5C, ‾ to the tilde's 0x7E).
const std::vector<quint16>& ExactEncoding()
{
    static const std::vector<quint16> table = [] {
        const DecodingTable& decoding = Decoding();
        std::vector<quint16> t = Encoding();
        for (char32_t u = 0; u < 0x10000; ++u) {
            const quint16 code = t[u];
            if (code == kNoCode)
                continue;
            const char16_t back = code < 0x100 ? decoding.single[code] : decoding.pair[code];
            if (back != u)
                t[u] = kNoCode;
        }
        return t;
    }();
    return table;
}

bool IsAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Walks the text a character at a time: its CP932 code, or kNoCode for a character CP932
// lacks (a surrogate pair is one such character).
template <typename Visit>
void ForEachCode(QStringView text, Visit visit)
{
    const std::vector<quint16>& codes = Encoding();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            visit(quint16(u));
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        visit(codes[u]);
    }
}

}  // namespace

const quint16* Cp932CodeTable()
{
    return Encoding().data();
}

QByteArray ToCp932(QStringView text)
{
    if (IsAscii(text))
        return text.toLatin1();
    QByteArray result(text.size() * 2, Qt::Uninitialized);
    char* out = result.data();
    ForEachCode(text, [&out](quint16 code) {
        if (code == kNoCode) {
            *out++ = '?';
        } else if (code < 0x100) {
            *out++ = char(code);
        } else {
            *out++ = char(code >> 8);
            *out++ = char(code & 0xFF);
        }
    });
    result.truncate(out - result.data());
    return result;
}

bool TryToCp932(QStringView text, Cp932Fit fit, QByteArray& out)
{
    const std::vector<quint16>& codes = fit == Cp932Fit::SameOnReading ? ExactEncoding() : Encoding();
    out.resize(text.size() * 2);
    char* to = out.data();
    const char16_t* from = text.utf16();
    const char16_t* const end = from + text.size();
    for (; from < end; ++from) {
        const char16_t u = *from;
        if (u < 0x80) {
            *to++ = char(u);
            continue;
        }
        const quint16 code = codes[u];  // a surrogate has none
        if (code == kNoCode)
            return false;
        if (code < 0x100) {
            *to++ = char(code);
        } else {
            *to++ = char(code >> 8);
            *to++ = char(code & 0xFF);
        }
    }
    out.truncate(to - out.data());
    return true;
}

// A byte sequence that is no character becomes U+FFFD for its first byte, and reading
// goes on at the next byte.
qsizetype FromCp932(QByteArrayView bytes, QString& out)
{
    out.resize(bytes.size());  // never more characters than bytes
    const auto* from = reinterpret_cast<const quint8*>(bytes.data());
    const auto* const end = from + bytes.size();
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    char16_t* const begin = to;
    const DecodingTable* table = nullptr;
    qsizetype replaced = 0;
    while (from < end) {
        // CP932 reads ASCII as ASCII: runs of it are widened sixteen bytes at a time.
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        while (end - from >= 16) {
            const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            if (_mm_movemask_epi8(sixteen))
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(sixteen, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(sixteen, zero));
            from += 16;
            to += 16;
        }
#endif
        while (end - from >= 8) {
            quint64 eight;
            std::memcpy(&eight, from, 8);
            if (eight & 0x8080808080808080ULL)
                break;
            for (int i = 0; i < 8; ++i)
                to[i] = from[i];
            from += 8;
            to += 8;
        }
        if (from == end)
            break;
        const quint8 b = *from++;
        if (b < 0x80) {
            *to++ = b;
            continue;
        }
        if (!table)
            table = &Decoding();
        char16_t c = table->single[b];
        if (table->lead[b] && from < end) {
            c = table->pair[size_t(b << 8 | *from)];
            if (c != kNoChar)
                ++from;
        }
        if (c == kNoChar) {
            c = u'\uFFFD';
            ++replaced;
        }
        *to++ = c;
    }
    out.truncate(to - begin);
    return replaced;
}

QString FromCp932(QByteArrayView bytes)
{
    if (IsAsciiBytes(bytes))
        return QString::fromLatin1(bytes);
    QString result;
    FromCp932(bytes, result);
    return result;
}

qsizetype FirstInvalidCp932(QByteArrayView bytes)
{
    const auto* const begin = reinterpret_cast<const quint8*>(bytes.data());
    const auto* from = begin;
    const auto* const end = from + bytes.size();
    const DecodingTable* table = nullptr;
    while (from < end) {
        // ASCII, most of a member file, passes eight bytes at a time.
        while (end - from >= 8) {
            quint64 eight;
            std::memcpy(&eight, from, 8);
            if (eight & 0x8080808080808080ULL)
                break;
            from += 8;
        }
        if (from == end)
            break;
        const quint8 b = *from;
        if (b < 0x80) {
            ++from;
            continue;
        }
        if (!table)
            table = &Decoding();
        if (table->lead[b] && end - from >= 2 && table->pair[size_t(b << 8 | from[1])] != kNoChar)
            from += 2;
        else if (table->single[b] != kNoChar)
            ++from;
        else
            return from - begin;
    }
    return -1;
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
    if (IsAscii(text))
        return text.size();
    qsizetype length = 0;
    ForEachCode(text, [&length](quint16 code) { length += code != kNoCode && code >= 0x100 ? 2 : 1; });
    return length;
}

bool IsCp932Representable(QStringView text)
{
    if (IsAscii(text))
        return true;
    bool all = true;
    ForEachCode(text, [&all](quint16 code) { all = all && code != kNoCode; });
    return all;
}

QList<qsizetype> FindCharactersWithoutCp932Form(QStringView text)
{
    QList<qsizetype> positions;
    if (IsAscii(text))
        return positions;
    const std::vector<quint16>& codes = Encoding();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80)
            continue;
        if (codes[u] == kNoCode)  // a surrogate has none
            positions.append(i);
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return positions;
}

quint16 Cp932CodeInCommonRows(quint16 code)
{
    if (code >= kBeyondRowsFirst)
        return CommonRowCodes()[code - kBeyondRowsFirst];
    if (RowPreference(quint8(code >> 8)) < 0)
        return 0;
    return Decoding().pair[code] != kNoChar ? code : 0;
}

QList<qsizetype> FindUserDefinedCharacters(QStringView text)
{
    QList<qsizetype> positions;
    const std::vector<quint16>* codes = nullptr;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80 || QChar::isSurrogate(u))
            continue;
        if (!codes)
            codes = &Encoding();
        const quint16 code = (*codes)[u];
        if (code >= kUserDefinedFirst && code <= kUserDefinedLast)
            positions.append(i);
    }
    return positions;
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
