#include "mail/jconvert.h"

#include "platform/Cp932.h"

#include <QString>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

namespace yorukana {
namespace {

constexpr quint8 kEsc = 0x1B;
constexpr quint8 kYenByte = 0x5C;       // ¥ after kRomanMark, \ alone
constexpr quint8 kOverlineByte = 0x7E;  // ‾ after kRomanMark, ~ alone
constexpr quint8 kVoicedMark = 0xDE;      // ﾞ
constexpr quint8 kSemiVoicedMark = 0xDF;  // ﾟ
constexpr JisCode kGeta{0x22, 0x2E};      // 〓

// Which sound marks a half-width katakana takes into one full-width character.
enum class Marks : quint8 { None, Voiced, VoicedAndSemiVoiced, VoicedU };

struct KanaEntry {
    quint8 row;
    quint8 cell;
    Marks marks;
};

// JIS X 0201 katakana 0xA1-0xDF and the full-width JIS X 0208 characters they stand for.
constexpr std::array<KanaEntry, 63> kKana = {{
    {0x21, 0x23, Marks::None},  // ｡ 。
    {0x21, 0x56, Marks::None},  // ｢ 「
    {0x21, 0x57, Marks::None},  // ｣ 」
    {0x21, 0x22, Marks::None},  // ､ 、
    {0x21, 0x26, Marks::None},  // ･ ・
    {0x25, 0x72, Marks::None},  // ｦ ヲ
    {0x25, 0x21, Marks::None},  // ｧ ァ
    {0x25, 0x23, Marks::None},  // ｨ ィ
    {0x25, 0x25, Marks::None},  // ｩ ゥ
    {0x25, 0x27, Marks::None},  // ｪ ェ
    {0x25, 0x29, Marks::None},  // ｫ ォ
    {0x25, 0x63, Marks::None},  // ｬ ャ
    {0x25, 0x65, Marks::None},  // ｭ ュ
    {0x25, 0x67, Marks::None},  // ｮ ョ
    {0x25, 0x43, Marks::None},  // ｯ ッ
    {0x21, 0x3C, Marks::None},  // ｰ ー
    {0x25, 0x22, Marks::None},  // ｱ ア
    {0x25, 0x24, Marks::None},  // ｲ イ
    {0x25, 0x26, Marks::VoicedU},  // ｳ ウ (ｳﾞ ヴ)
    {0x25, 0x28, Marks::None},  // ｴ エ
    {0x25, 0x2A, Marks::None},  // ｵ オ
    {0x25, 0x2B, Marks::Voiced},  // ｶ カ
    {0x25, 0x2D, Marks::Voiced},  // ｷ キ
    {0x25, 0x2F, Marks::Voiced},  // ｸ ク
    {0x25, 0x31, Marks::Voiced},  // ｹ ケ
    {0x25, 0x33, Marks::Voiced},  // ｺ コ
    {0x25, 0x35, Marks::Voiced},  // ｻ サ
    {0x25, 0x37, Marks::Voiced},  // ｼ シ
    {0x25, 0x39, Marks::Voiced},  // ｽ ス
    {0x25, 0x3B, Marks::Voiced},  // ｾ セ
    {0x25, 0x3D, Marks::Voiced},  // ｿ ソ
    {0x25, 0x3F, Marks::Voiced},  // ﾀ タ
    {0x25, 0x41, Marks::Voiced},  // ﾁ チ
    {0x25, 0x44, Marks::Voiced},  // ﾂ ツ
    {0x25, 0x46, Marks::Voiced},  // ﾃ テ
    {0x25, 0x48, Marks::Voiced},  // ﾄ ト
    {0x25, 0x4A, Marks::None},  // ﾅ ナ
    {0x25, 0x4B, Marks::None},  // ﾆ ニ
    {0x25, 0x4C, Marks::None},  // ﾇ ヌ
    {0x25, 0x4D, Marks::None},  // ﾈ ネ
    {0x25, 0x4E, Marks::None},  // ﾉ ノ
    {0x25, 0x4F, Marks::VoicedAndSemiVoiced},  // ﾊ ハ
    {0x25, 0x52, Marks::VoicedAndSemiVoiced},  // ﾋ ヒ
    {0x25, 0x55, Marks::VoicedAndSemiVoiced},  // ﾌ フ
    {0x25, 0x58, Marks::VoicedAndSemiVoiced},  // ﾍ ヘ
    {0x25, 0x5B, Marks::VoicedAndSemiVoiced},  // ﾎ ホ
    {0x25, 0x5E, Marks::None},  // ﾏ マ
    {0x25, 0x5F, Marks::None},  // ﾐ ミ
    {0x25, 0x60, Marks::None},  // ﾑ ム
    {0x25, 0x61, Marks::None},  // ﾒ メ
    {0x25, 0x62, Marks::None},  // ﾓ モ
    {0x25, 0x64, Marks::None},  // ﾔ ヤ
    {0x25, 0x66, Marks::None},  // ﾕ ユ
    {0x25, 0x68, Marks::None},  // ﾖ ヨ
    {0x25, 0x69, Marks::None},  // ﾗ ラ
    {0x25, 0x6A, Marks::None},  // ﾘ リ
    {0x25, 0x6B, Marks::None},  // ﾙ ル
    {0x25, 0x6C, Marks::None},  // ﾚ レ
    {0x25, 0x6D, Marks::None},  // ﾛ ロ
    {0x25, 0x6F, Marks::None},  // ﾜ ワ
    {0x25, 0x73, Marks::None},  // ﾝ ン
    {0x21, 0x2B, Marks::None},  // ﾞ ゛
    {0x21, 0x2C, Marks::None},  // ﾟ ゜
}};

// The arithmetic of a double-byte character, step by step.
constexpr JisCode PairArithmetic(quint8 lead, quint8 trail)
{
    quint8 row = lead < 0xA0 ? quint8(2 * (lead - 0x70)) : quint8(2 * (lead - 0xB0));
    if (trail >= 0x9F)
        return {row, quint8(trail - 0x7E)};
    --row;
    return {row, trail <= 0x7F ? quint8(trail - 0x1F) : quint8(trail - 0x20)};
}

// The same arithmetic split by byte into tables: which branch the trail byte takes is as
// good as random in Japanese text, and a lookup never mispredicts. An entry whose byte
// would take the result outside 0x21-0x7E, the only bytes ISO-2022-JP can carry in a
// double-byte character, has its high bit set instead: the bytes of every pair OR-ed
// together tell whether a text holds one to mend.
struct PairTables {
    std::array<quint8, 256> row{};      // from the lead byte
    std::array<quint8, 256> rowDrop{};  // from the trail byte: 1 below 0x9F
    std::array<quint8, 256> cell{};     // from the trail byte
};

constexpr quint8 kOutside = 0xC0;  // minus a row drop, still with its high bit

constexpr bool InRows(quint8 b)
{
    return b >= 0x21 && b <= 0x7E;
}

constexpr PairTables MakePairTables()
{
    PairTables t;
    for (int lead = 0; lead < 256; ++lead) {
        const quint8 upper = PairArithmetic(quint8(lead), 0x9F).row;  // the row without a drop
        t.row[lead] = InRows(upper) && InRows(quint8(upper - 1)) ? upper : kOutside;
    }
    for (int trail = 0; trail < 256; ++trail) {
        const JisCode code = PairArithmetic(0x81, quint8(trail));
        t.rowDrop[trail] = code.row == 0x21 ? 1 : 0;
        t.cell[trail] = InRows(code.cell) ? code.cell : kOutside;
    }
    return t;
}

constexpr PairTables kPair = MakePairTables();

// The marker byte is no lead byte of a row ISO-2022-JP carries, so a marked pair always
// takes the converter's slower walk, where the marks are read.
static_assert(kPair.row[kRomanMark] == kOutside);

inline JisCode PairToJis(quint8 lead, quint8 trail)
{
    return {quint8(kPair.row[lead] - kPair.rowDrop[trail]), kPair.cell[trail]};
}

constexpr bool IsOutside(JisCode code)
{
    return (code.row | code.cell) & 0x80;
}

// A pair the arithmetic carries outside 0x21-0x7E would reach readers as 8-bit bytes or
// control characters. An IBM extension character goes as the same character in the rows
// every reader decodes (髙 0xFBFC as 0xEEE0); anything else, user-defined characters and
// bytes that are no character, as the geta mark. Out of line: Japanese text rarely holds
// such a pair.
Q_NEVER_INLINE JisCode MendedPairToJis(quint8 lead, quint8 trail)
{
    const quint16 common = Cp932CodeInCommonRows(quint16(lead << 8 | trail));
    return common ? PairToJis(quint8(common >> 8), quint8(common)) : kGeta;
}

// Whether the last bytes written are the switch to JIS X 0208 (written before the character
// it is for was looked at). After a double-byte character they never are: its two bytes
// are no escape.
inline bool JustSwitchedToJis(const char* o)
{
    return o[-3] == char(kEsc) && o[-2] == '$' && o[-1] == 'B';
}

// Writes ¥ or ‾ (`byte`, 0x5C or 0x7E) in JIS X 0201 Roman, where those bytes are theirs,
// at `o` just after the switch to JIS X 0208 was written for it (or not, after a
// double-byte character): the switch is taken back, and the one to JIS X 0201 Roman
// written unless that is where the switch left. Every other single byte returns to ASCII
// first, so a \ or ~ stays itself; a switch goes straight from set to set, since two
// escapes side by side are an error to WHATWG decoders. Returns the end of what it wrote.
// Out of line: text rarely holds either, and the loop runs faster without it.
Q_NEVER_INLINE char* WriteRoman(char* o, quint8 byte, bool wasRoman)
{
    const bool tookBack = JustSwitchedToJis(o);
    if (tookBack)
        o -= 3;
    if (!(tookBack && wasRoman)) {
        o[0] = char(kEsc);
        o[1] = '(';
        o[2] = 'J';
        o += 3;
    }
    *o++ = char(byte);
    return o;
}

constexpr bool IsHalfwidthKana(quint8 b)
{
    return b >= 0xA1 && b <= 0xDF;
}

// True for the marked pair of ¥ or ‾ at `p`.
inline bool IsRomanPair(const quint8* text, qsizetype size, qsizetype p)
{
    return text[p] == kRomanMark && p + 1 < size && (text[p + 1] == kYenByte || text[p + 1] == kOverlineByte);
}

// The caller has checked that `p` holds a half-width katakana.
inline HalfwidthKana KanaAt(const quint8* text, qsizetype size, qsizetype p)
{
    const KanaEntry& entry = kKana[text[p] - 0xA1];
    HalfwidthKana result{{entry.row, entry.cell}, p + 1};
    if (entry.marks == Marks::None || p + 1 >= size)
        return result;
    const quint8 mark = text[p + 1];
    if (mark == kVoicedMark) {
        result.code.cell = entry.marks == Marks::VoicedU ? quint8(0x74) : quint8(entry.cell + 1);
        result.next = p + 2;
    } else if (mark == kSemiVoicedMark && entry.marks == Marks::VoicedAndSemiVoiced) {
        result.code.cell = quint8(entry.cell + 2);
        result.next = p + 2;
    }
    return result;
}

// The character sets ISO-2022-JP switches between.
enum CharacterSet : quint8 { kAscii, kJis, kRoman };

// One character as the converter walks the text: the bytes it spans (a half-width
// katakana with a sound mark it merges, a lead byte with its trail byte whatever that byte
// is, else one byte), its set, and the bytes it takes in that set.
struct MailCharacter {
    qsizetype length;
    CharacterSet set;
    qsizetype written;
};

inline MailCharacter CharacterAt(const quint8* text, qsizetype size, qsizetype p)
{
    const quint8 b = text[p];
    if (b < 0x80)
        return {1, kAscii, 1};
    if (IsRomanPair(text, size, p))
        return {2, kRoman, 1};
    if (IsHalfwidthKana(b))
        return {KanaAt(text, size, p).next - p, kJis, 2};
    return {p + 1 < size ? 2 : 1, kJis, 2};
}

inline qsizetype CharLength(const quint8* text, qsizetype size, qsizetype p)
{
    return CharacterAt(text, size, p).length;
}

// The converted length of a stretch of characters, as they are added: the bytes so far
// and the set they end in, and with the return to ASCII the stretch needs at its end.
struct ConvertedLength {
    qsizetype bytes = 0;
    CharacterSet set = kAscii;

    void add(const MailCharacter& c)
    {
        if (c.set != set) {
            bytes += 3;
            set = c.set;
        }
        bytes += c.written;
    }
    qsizetype closed() const { return bytes + (set != kAscii ? 3 : 0); }
};

inline const quint8* Bytes(QByteArrayView text)
{
    return reinterpret_cast<const quint8*>(text.data());
}

enum class LineEnds { AsTheyAre, CrLf };
enum class Pairs { ByTable, Mended };

// The converter's output and where it stands, shared by its two walks.
struct ConvertState {
    const quint8* in;  // the next byte to convert
    const quint8* end;
    QByteArray out;
    char* o;  // the next byte to write
    char* limit;
    bool doubleByte = false;  // in JIS X 0208
    bool roman = false;       // the single-byte set is JIS X 0201 Roman (only the walk that mends)
    bool lineOpen = false;    // characters written since the last line end
};

// One walk of Convert, from where the state stands to the end of the text. With
// Pairs::ByTable it stops at the first pair to mend, or the first ¥ or ‾, and returns false
// with the state at the start of that character, for the other walk to go on from.
template <LineEnds lineEnds, Pairs pairs>
bool ConvertWalk(ConvertState& state)
{
    // Walked by pointer, with the state in locals: an index and a size, or the state read
    // through its reference, would hold more registers in the loop.
    const quint8* in = state.in;
    const quint8* const end = state.end;
    char* o = state.o;
    char* limit = state.limit;
    // One step writes at most an escape and two bytes, and so does the end.
    constexpr qsizetype kStepRoom = 8;
    auto makeRoom = [&] {
        if (limit - o >= kStepRoom)
            return;
        const qsizetype written = o - state.out.data();
        state.out.resize(state.out.size() * 2 + kStepRoom);
        o = state.out.data() + written;
        limit = state.out.data() + state.out.size();
    };

    // Two flags, each tested where it decides alone: `doubleByte` before a double-byte
    // character, `shifted` (out of ASCII: JIS X 0208 or JIS X 0201 Roman) before a single
    // byte. The walk by table never goes to JIS X 0201 Roman, so there the two are one.
    bool doubleByte = state.doubleByte;
    bool roman = pairs == Pairs::Mended && state.roman;
    bool shiftedFlag = doubleByte || roman;
    auto shifted = [&] {
        if constexpr (pairs == Pairs::ByTable)
            return doubleByte;
        else
            return shiftedFlag;
    };
    auto toJis = [&] {
        o[0] = char(kEsc);
        o[1] = '$';
        o[2] = 'B';
        o += 3;
        doubleByte = true;
        shiftedFlag = true;
    };
    auto toAscii = [&] {
        o[0] = char(kEsc);
        o[1] = '(';
        o[2] = 'B';
        o += 3;
        doubleByte = false;
        roman = false;
        shiftedFlag = false;
    };
    auto keep = [&] {
        state.in = in;
        state.o = o;
        state.limit = limit;
        state.doubleByte = doubleByte;
        state.roman = roman;
    };

    bool lineOpen = state.lineOpen;
    while (in < end) {
        makeRoom();
        const quint8 b = *in;
        if (lineEnds == LineEnds::CrLf && (b == '\r' || b == '\n')) {
            if (shifted())
                toAscii();
            o[0] = '\r';
            o[1] = '\n';
            o += 2;
            in += b == '\r' && end - in > 1 && in[1] == '\n' ? 2 : 1;
            lineOpen = false;
            continue;
        }
        lineOpen = true;
        if (b < 0x80) {
            if (shifted())
                toAscii();
            *o++ = char(b);
            ++in;
            continue;
        }
        // Switched before the character is looked at, which the loop runs fastest with; the
        // rare character that needs another set takes the switch back.
        if (!doubleByte)
            toJis();
        JisCode code;
        if (IsHalfwidthKana(b)) {
            const HalfwidthKana kana = KanaAt(in, end - in, 0);
            code = kana.code;
            in += kana.next;
        } else if (end - in > 1) {
            code = PairToJis(b, in[1]);
            if (Q_UNLIKELY(IsOutside(code))) {
                if constexpr (pairs == Pairs::ByTable) {
                    if (JustSwitchedToJis(o)) {
                        o -= 3;
                        doubleByte = false;
                    }
                    state.lineOpen = lineOpen;
                    keep();
                    return false;
                } else if (in[0] == kRomanMark && (in[1] == kYenByte || in[1] == kOverlineByte)) {
                    o = WriteRoman(o, in[1], roman);
                    doubleByte = false;
                    roman = true;
                    shiftedFlag = true;
                    in += 2;
                    continue;
                } else {
                    code = MendedPairToJis(b, in[1]);
                }
            }
            in += 2;
        } else {
            code = kGeta;
            in += 1;
        }
        o[0] = char(code.row);
        o[1] = char(code.cell);
        o += 2;
    }
    makeRoom();
    if (shifted())
        toAscii();
    if (lineEnds == LineEnds::CrLf && lineOpen) {
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
    }
    state.lineOpen = lineOpen;
    keep();
    return true;
}

// The converter behind SjisToIso2022jp, the body and the encoded words. For a body it also
// makes every line end CR LF and ends the last line: done in the same walk, a line end is
// only ever a character of its own, never the trail byte of another.
// Nearly every text converts by table alone. The rare one that holds a pair to mend, or a
// ¥ or ‾, goes on from that character with the walk that knows them, whose tests in the
// loop would cost every text a tenth of its time.
template <LineEnds lineEnds = LineEnds::AsTheyAre>
QByteArray Convert(QByteArrayView text)
{
    const qsizetype size = text.size();
    // Japanese text grows by its escapes only, a fifth at most in common text; anything
    // else grows the buffer on demand.
    ConvertState state{Bytes(text), Bytes(text) + size, QByteArray(size + size / 4 + 16, Qt::Uninitialized),
                       nullptr, nullptr};
    state.o = state.out.data();
    state.limit = state.o + state.out.size();
    if (!ConvertWalk<lineEnds, Pairs::ByTable>(state))
        ConvertWalk<lineEnds, Pairs::Mended>(state);
    state.out.truncate(state.o - state.out.data());
    return std::move(state.out);
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the Base64 of `size` bytes at `out`; returns the end of what it wrote.
char* WriteBase64(const quint8* in, qsizetype size, char* out)
{
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3) {
        const quint32 group = quint32(in[i]) << 16 | quint32(in[i + 1]) << 8 | in[i + 2];
        out[0] = kBase64Alphabet[group >> 18];
        out[1] = kBase64Alphabet[(group >> 12) & 0x3F];
        out[2] = kBase64Alphabet[(group >> 6) & 0x3F];
        out[3] = kBase64Alphabet[group & 0x3F];
        out += 4;
    }
    const qsizetype rest = size - i;
    if (rest > 0) {
        const quint32 group = quint32(in[i]) << 16 | (rest == 2 ? quint32(in[i + 1]) << 8 : 0);
        out[0] = kBase64Alphabet[group >> 18];
        out[1] = kBase64Alphabet[(group >> 12) & 0x3F];
        out[2] = rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
        out[3] = '=';
        out += 4;
    }
    return out;
}

constexpr qsizetype Base64Length(qsizetype size)
{
    return (size + 2) / 3 * 4;
}

// Body lines hold 76 Base64 characters, that is 57 bytes.
constexpr qsizetype kLineBytes = 57;

constexpr char kWordStart[] = "=?ISO-2022-JP?B?";
constexpr char kWordEnd[] = "?=";
constexpr qsizetype kWordOverhead = sizeof kWordStart - 1 + sizeof kWordEnd - 1;

constexpr qsizetype EncodedWordLength(qsizetype convertedBytes)
{
    return kWordOverhead + Base64Length(convertedBytes);
}

QByteArray EncodedWord(QByteArrayView iso2022jp)
{
    QByteArray word;
    word.reserve(EncodedWordLength(iso2022jp.size()));
    word.append(kWordStart);
    word.append(EncodeBase64(iso2022jp));
    word.append(kWordEnd);
    return word;
}

constexpr bool IsBlank(quint8 b)
{
    return b == ' ' || b == '\t';
}

// Text a reader would take for the start of an encoded word of its own.
bool LooksEncoded(QByteArrayView text)
{
    return text.contains("=?");
}

// The white space and the word after it, as positions in the subject.
struct SubjectWord {
    qsizetype spaceBegin;
    qsizetype begin;
    qsizetype end;
    bool needsEncoding;
};

// `step` gives the bytes of the character at a position: words are cut at blanks only,
// never inside a character.
template <typename Step>
std::vector<SubjectWord> SplitSubjectWords(const quint8* text, qsizetype size, Step step)
{
    std::vector<SubjectWord> words;
    qsizetype p = 0;
    while (p < size) {
        const qsizetype spaceBegin = p;
        while (p < size && IsBlank(text[p]))
            ++p;
        if (p == size)
            break;
        SubjectWord word{spaceBegin, p, p, false};
        while (p < size && !IsBlank(text[p])) {
            const quint8 b = text[p];
            if (b < 0x21 || b > 0x7E)
                word.needsEncoding = true;
            p += step(text, size, p);
        }
        word.end = p;
        word.needsEncoding = word.needsEncoding
            || LooksEncoded(QByteArrayView(reinterpret_cast<const char*>(text) + word.begin, word.end - word.begin));
        words.push_back(word);
    }
    return words;
}

constexpr qsizetype kMaxLine = 75;
// For a field written on one line however long it gets.
constexpr qsizetype kOneLine = std::numeric_limits<qsizetype>::max() / 2;

// Builds a folded field body: a token goes on the current line when it fits, else a
// CR LF goes before its white space.
class FieldWriter {
public:
    explicit FieldWriter(qsizetype firstLineUsed, qsizetype maxLine = kMaxLine)
        : lineLength_(firstLineUsed), maxLine_(maxLine)
    {
    }

    qsizetype roomAfter(QByteArrayView space) const { return maxLine_ - lineLength_ - space.size(); }
    // Not before the first token, and never twice in a row: an empty line would end the header.
    bool canFold() const { return !out_.isEmpty() && !lineStart_; }

    void fold()
    {
        out_ += "\r\n";
        lineLength_ = 0;
        lineStart_ = true;
    }

    void put(QByteArrayView space, QByteArrayView token)
    {
        if (canFold() && roomAfter(space) < token.size())
            fold();
        // A continuation line must start with white space or it would begin a new field.
        if (lineStart_ && space.isEmpty())
            space = " ";
        append(space);
        append(token);
    }

    // Text as it is, never folded before.
    void append(QByteArrayView text)
    {
        out_.append(text);
        lineLength_ += text.size();
        lineStart_ = lineStart_ && text.isEmpty();
    }

    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
    qsizetype lineLength_;
    qsizetype maxLine_;
    bool lineStart_ = false;  // just after a fold
};

// Writes the span [begin, end) as ISO-2022-JP encoded words, each as long as the room on
// its line allows (and RFC 2047's limit), at least one character long, and whole: a word
// ends between characters and back in ASCII, so it decodes on its own.
void PutEncodedSpan(FieldWriter& field, const quint8* text, QByteArrayView spaceBefore, qsizetype begin,
                    qsizetype end)
{
    QByteArrayView space = spaceBefore;
    qsizetype p = begin;
    while (p < end) {
        const MailCharacter first = CharacterAt(text, end, p);
        ConvertedLength word;
        word.add(first);
        if (field.canFold() && field.roomAfter(space) < EncodedWordLength(word.closed()))
            field.fold();
        const qsizetype room = std::min(field.roomAfter(space), kMaxEncodedWord);
        const qsizetype wordBegin = p;
        p += first.length;
        while (p < end) {
            const MailCharacter next = CharacterAt(text, end, p);
            ConvertedLength longer = word;
            longer.add(next);
            if (EncodedWordLength(longer.closed()) > room)
                break;
            word = longer;
            p += next.length;
        }
        const QByteArrayView chunk(reinterpret_cast<const char*>(text) + wordBegin, p - wordBegin);
        field.put(space, EncodedWord(Convert(chunk)));
        space = " ";
    }
}

// The end of the non-ASCII run that starts at `p`: it goes on over blanks that another
// non-ASCII character follows.
qsizetype NonAsciiRunEnd(const quint8* text, qsizetype size, qsizetype p)
{
    for (;;) {
        while (p < size && text[p] >= 0x80)
            p += CharLength(text, size, p);
        qsizetype blank = p;
        while (blank < size && IsBlank(text[blank]))
            ++blank;
        if (blank == p || blank == size || text[blank] < 0x80)
            return p;
        p = blank;
    }
}

// Puts the blank-separated words of ASCII text, each with the blanks before it (the
// first with `spaceBefore` too); returns the blanks after the last word.
QByteArrayView PutAsciiWords(FieldWriter& field, QByteArrayView text, QByteArrayView spaceBefore)
{
    const quint8* in = Bytes(text);
    qsizetype p = 0;
    QByteArray firstSpace = spaceBefore.toByteArray();
    bool first = true;
    for (;;) {
        const qsizetype spaceBegin = p;
        while (p < text.size() && IsBlank(in[p]))
            ++p;
        if (p == text.size())
            return text.sliced(spaceBegin);
        const qsizetype wordBegin = p;
        while (p < text.size() && !IsBlank(in[p]))
            ++p;
        const QByteArrayView space = text.sliced(spaceBegin, wordBegin - spaceBegin);
        if (first) {
            firstSpace += space;
            field.put(firstSpace, text.sliced(wordBegin, p - wordBegin));
            first = false;
        } else {
            field.put(space, text.sliced(wordBegin, p - wordBegin));
        }
    }
}

constexpr bool IsPhraseSpecial(quint8 b)
{
    switch (b) {
    case '(': case ')': case '<': case '>': case '[': case ']': case ':': case ';': case '@':
    case '\\': case ',': case '.': case '"':
        return true;
    default:
        return false;
    }
}

enum class PhraseForm { Quoted, Mixed, Encoded };

PhraseForm FormOfPhrase(QByteArrayView text)
{
    const quint8* in = Bytes(text);
    const qsizetype size = text.size();
    bool nonAscii = false;
    bool specials = false;
    bool glued = false;
    for (qsizetype p = 0; p < size;) {
        if (in[p] < 0x80) {
            specials = specials || IsPhraseSpecial(in[p]);
            ++p;
            continue;
        }
        // An encoded word is read only as a whole word: one written against other text
        // ("ABC" and the word for 山田 in "ABC山田") reaches the reader as its raw text.
        nonAscii = true;
        const qsizetype runEnd = NonAsciiRunEnd(in, size, p);
        glued = glued || (p > 0 && !IsBlank(in[p - 1])) || (runEnd < size && !IsBlank(in[runEnd]));
        p = runEnd;
    }
    if (LooksEncoded(text))
        return PhraseForm::Encoded;
    if (!nonAscii)
        return PhraseForm::Quoted;
    // Encoded words cannot stand in a quoted string, and a bare comma or bracket beside
    // them would split the field.
    return specials || glued ? PhraseForm::Encoded : PhraseForm::Mixed;
}

QByteArray QuotedString(QByteArrayView text)
{
    QByteArray out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The subject field's body: the span from the first to the last word that needs encoding
// goes through putSpan, the words around it as they are.
template <typename Step, typename PutSpan>
QByteArray FoldSubject(QByteArrayView text, qsizetype firstLineUsed, Step step, PutSpan putSpan)
{
    const quint8* in = Bytes(text);
    const std::vector<SubjectWord> words = SplitSubjectWords(in, text.size(), step);
    auto spaceOf = [&](const SubjectWord& w) { return text.sliced(w.spaceBegin, w.begin - w.spaceBegin); };
    auto wordOf = [&](const SubjectWord& w) { return text.sliced(w.begin, w.end - w.begin); };

    qsizetype first = 0;
    while (first < qsizetype(words.size()) && !words[first].needsEncoding)
        ++first;
    qsizetype last = qsizetype(words.size()) - 1;
    while (last >= first && !words[last].needsEncoding)
        --last;

    FieldWriter field(firstLineUsed);
    for (qsizetype w = 0; w < qsizetype(words.size()); ++w) {
        // Leading white space is left out.
        const QByteArrayView space = w == 0 ? QByteArrayView() : spaceOf(words[w]);
        if (w == first && first <= last) {
            putSpan(field, in, space, words[first].begin, words[last].end);
            w = last;
            continue;
        }
        field.put(space, wordOf(words[w]));
    }
    return field.take();
}

// ---- UTF-8 ----

// Bytes of the UTF-8 sequence that starts at `p` (a stray continuation byte counts alone).
inline qsizetype Utf8Length(const quint8* text, qsizetype size, qsizetype p)
{
    const quint8 b = text[p];
    const qsizetype length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return std::min(length, size - p);
}

constexpr char kUtf8WordStart[] = "=?UTF-8?B?";
constexpr qsizetype kUtf8WordOverhead = sizeof kUtf8WordStart - 1 + sizeof kWordEnd - 1;

constexpr qsizetype Utf8WordLength(qsizetype bytes)
{
    return kUtf8WordOverhead + Base64Length(bytes);
}

QByteArray Utf8Word(QByteArrayView utf8)
{
    QByteArray word;
    word.reserve(Utf8WordLength(utf8.size()));
    word.append(kUtf8WordStart);
    word.append(EncodeBase64(utf8));
    word.append(kWordEnd);
    return word;
}

// The span as "=?UTF-8?B?...?=" words, each as long as the room on its line allows and
// at least one character long. A word ends between UTF-8 sequences, so it holds whole
// characters (a character beyond U+FFFF is one sequence: its surrogate pair stays whole).
void PutUtf8Span(FieldWriter& field, const quint8* text, QByteArrayView spaceBefore, qsizetype begin, qsizetype end)
{
    QByteArrayView space = spaceBefore;
    qsizetype p = begin;
    while (p < end) {
        const qsizetype first = Utf8Length(text, end, p);
        if (field.canFold() && field.roomAfter(space) < Utf8WordLength(first))
            field.fold();
        const qsizetype room = std::min(field.roomAfter(space), kMaxEncodedWord);
        const qsizetype wordBegin = p;
        p += first;
        while (p < end) {
            const qsizetype next = Utf8Length(text, end, p);
            if (Utf8WordLength(p + next - wordBegin) > room)
                break;
            p += next;
        }
        field.put(space, Utf8Word(QByteArrayView(reinterpret_cast<const char*>(text) + wordBegin, p - wordBegin)));
        space = " ";
    }
}

constexpr char16_t kGetaMark = u'\u3013';  // 〓

// The text as UTF-8 goes in mail: a user-defined character means nothing on the reader's
// machine in UTF-8 either, so it goes as the geta mark, as in ISO-2022-JP.
QByteArray MailUtf8(QStringView text)
{
    const QList<qsizetype> userDefined = FindUserDefinedCharacters(text);
    if (userDefined.isEmpty())
        return text.toUtf8();
    QString copy = text.toString();
    for (qsizetype p : userDefined)
        copy[p] = QChar(kGetaMark);
    return copy.toUtf8();
}

// ---- What ISO-2022-JP carries ----

// The lead bytes of the 機種依存文字 CP932 has: the NEC specials of row 13 (0x87), the
// NEC-selected IBM extensions of rows 89-92 (0xED, 0xEE) and the IBM extensions
// (0xFA-0xFC). Every other lead byte a character's code can have is JIS X 0208 (0x81-0x84,
// 0x88-0x9F, 0xE0-0xEA) or user-defined (0xF0-0xF9), which goes as 〓.
constexpr std::array<bool, 256> MakeCp932RowsLeads()
{
    std::array<bool, 256> t{};
    for (int lead : {0x87, 0xED, 0xEE, 0xFA, 0xFB, 0xFC})
        t[size_t(lead)] = true;
    return t;
}
constexpr std::array<bool, 256> kCp932RowsLead = MakeCp932RowsLeads();

constexpr bool IsRomanCharacter(char16_t u)
{
    return u == u'\u00A5' || u == u'\u203E';  // ¥ ‾
}

// How ISO-2022-JP carries the character whose first unit is text[i], whose CP932 code is
// `code`.
inline Iso2022jpFit FitOfCode(quint16 code)
{
    if (code == kNoCp932Code)
        return Iso2022jpFit::NoCp932Form;
    return code >= 0x100 && kCp932RowsLead[code >> 8] ? Iso2022jpFit::Cp932Rows : Iso2022jpFit::Carried;
}

// Units a character takes at text[i]: a surrogate pair is one character.
inline qsizetype UnitsAt(QStringView text, qsizetype i)
{
    return QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

}  // namespace

JisCode SjisPairToJis(quint8 lead, quint8 trail)
{
    return PairArithmetic(lead, trail);
}

HalfwidthKana HalfwidthKanaToJis(QByteArrayView text, qsizetype position)
{
    if (position < 0 || position >= text.size() || !IsHalfwidthKana(Bytes(text)[position]))
        throw std::out_of_range("HalfwidthKanaToJis: no half-width katakana at the position");
    return KanaAt(Bytes(text), text.size(), position);
}

Iso2022jpFit ToMailCp932(QStringView text, QByteArray& out)
{
    const quint16* const codes = Cp932CodeTable();
    // A unit gives at most two bytes: a pair, or a marked ¥ or ‾. Allocated at that size:
    // growing an empty array would round a large body up to a block the allocator maps
    // afresh at every call.
    const qsizetype most = text.size() * 2;
    if (out.capacity() < most)
        out = QByteArray(most, Qt::Uninitialized);
    else
        out.resize(most);
    char* to = out.data();
    const char16_t* from = text.utf16();
    const char16_t* const end = from + text.size();
    bool cp932Rows = false;
    bool noForm = false;
    for (; from < end; ++from) {
        const char16_t u = *from;
        if (u < 0x80) {
            *to++ = char(u);
            continue;
        }
        const quint16 code = codes[u];
        if (code < 0x100) {
            // Half-width katakana, or ¥ and ‾, which CP932 spells as \ and ~.
            if (Q_UNLIKELY(IsRomanCharacter(u)))
                *to++ = char(kRomanMark);
            *to++ = char(code);
            continue;
        }
        if (Q_UNLIKELY(code == kNoCp932Code)) {
            noForm = true;
            *to++ = '?';
            if (QChar::isHighSurrogate(u) && from + 1 < end && QChar::isLowSurrogate(from[1]))
                ++from;
            continue;
        }
        cp932Rows = cp932Rows || kCp932RowsLead[code >> 8];
        *to++ = char(code >> 8);
        *to++ = char(code & 0xFF);
    }
    out.truncate(to - out.data());
    return noForm ? Iso2022jpFit::NoCp932Form : cp932Rows ? Iso2022jpFit::Cp932Rows : Iso2022jpFit::Carried;
}

QByteArray ToMailCp932(QStringView text)
{
    QByteArray out;
    ToMailCp932(text, out);
    return out;
}

Iso2022jpFit Iso2022jpFitOf(QStringView text)
{
    const quint16* const codes = Cp932CodeTable();
    Iso2022jpFit fit = Iso2022jpFit::Carried;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80)
            continue;
        const Iso2022jpFit one = FitOfCode(codes[u]);
        if (one == Iso2022jpFit::NoCp932Form)
            return one;
        fit = std::max(fit, one);
    }
    return fit;
}

QList<CharacterBeyond> FindCharactersBeyondIso2022jp(QStringView text)
{
    QList<CharacterBeyond> found;
    const quint16* codes = nullptr;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80)
            continue;
        if (!codes)
            codes = Cp932CodeTable();
        const qsizetype length = UnitsAt(text, i);
        if (const Iso2022jpFit fit = FitOfCode(codes[u]); fit != Iso2022jpFit::Carried)
            found.append({i, length, fit});
        i += length - 1;
    }
    return found;
}

QByteArray SjisToIso2022jp(QByteArrayView text)
{
    return Convert(text);
}

QByteArray EncodeBase64(QByteArrayView bytes)
{
    QByteArray out(Base64Length(bytes.size()), Qt::Uninitialized);
    WriteBase64(Bytes(bytes), bytes.size(), out.data());
    return out;
}

QByteArray EncodeBase64Lines(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    const qsizetype lines = (size + kLineBytes - 1) / kLineBytes;
    QByteArray out(Base64Length(size) + 2 * lines, Qt::Uninitialized);
    const quint8* in = Bytes(bytes);
    char* o = out.data();
    for (qsizetype i = 0; i < size; i += kLineBytes) {
        o = WriteBase64(in + i, std::min(kLineBytes, size - i), o);
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
    }
    return out;
}

QByteArray EncodeBody(QByteArrayView text)
{
    return EncodeBase64Lines(Convert<LineEnds::CrLf>(text));
}

QByteArray EncodeBody(QStringView text)
{
    QByteArray bytes;
    ToMailCp932(text, bytes);
    return EncodeBody(QByteArrayView(bytes));
}

QByteArray EncodeHeaderText(QByteArrayView text)
{
    const quint8* in = Bytes(text);
    const qsizetype size = text.size();
    FieldWriter field(0, kOneLine);
    qsizetype p = 0;
    while (p < size) {
        const qsizetype begin = p;
        if (in[p] < 0x80) {
            while (p < size && in[p] < 0x80)
                ++p;
            field.append(text.sliced(begin, p - begin));
            continue;
        }
        p = NonAsciiRunEnd(in, size, p);
        PutEncodedSpan(field, in, {}, begin, p);
    }
    return field.take();
}

QByteArray EncodeHeaderText(QStringView text)
{
    return EncodeHeaderText(QByteArrayView(ToMailCp932(text)));
}

QByteArray EncodeDisplayName(QByteArrayView text, qsizetype firstLineUsed, QByteArrayView tail)
{
    if (text.isEmpty())
        return tail.toByteArray();
    const quint8* in = Bytes(text);
    const qsizetype size = text.size();
    FieldWriter field(firstLineUsed);
    switch (FormOfPhrase(text)) {
    case PhraseForm::Quoted:
        PutAsciiWords(field, QuotedString(text), {});
        break;
    case PhraseForm::Encoded:
        PutEncodedSpan(field, in, {}, 0, size);
        break;
    case PhraseForm::Mixed: {
        // Every run stands between blanks or at an end of the name here.
        QByteArrayView space;
        qsizetype p = 0;
        while (p < size) {
            const qsizetype begin = p;
            if (in[p] < 0x80) {
                while (p < size && in[p] < 0x80)
                    ++p;
                space = PutAsciiWords(field, text.sliced(begin, p - begin), space);
                continue;
            }
            p = NonAsciiRunEnd(in, size, p);
            PutEncodedSpan(field, in, space, begin, p);
            space = {};
        }
        break;
    }
    }
    if (!tail.isEmpty())
        field.put(" ", tail);
    return field.take();
}

QByteArray EncodeDisplayName(QStringView text, qsizetype firstLineUsed, QByteArrayView tail)
{
    return EncodeDisplayName(QByteArrayView(ToMailCp932(text)), firstLineUsed, tail);
}

QByteArray EncodeSubject(QByteArrayView text, qsizetype firstLineUsed)
{
    return FoldSubject(text, firstLineUsed, CharLength, PutEncodedSpan);
}

QByteArray EncodeSubject(QStringView text)
{
    return EncodeSubject(QByteArrayView(ToMailCp932(text)));
}

bool SubjectEdgeBlanks(QStringView subject)
{
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    return !subject.isEmpty() && (blank(subject.front()) || blank(subject.back()));
}

QByteArray EncodeBodyUtf8(QStringView text)
{
    // Line ends made CR LF and the last line ended, as EncodeBody does.
    QString lines;
    lines.reserve(text.size() + text.size() / 16 + 2);
    bool lineOpen = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines += u"\r\n";
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lineOpen = false;
            continue;
        }
        lines += c;
        lineOpen = true;
    }
    if (lineOpen)
        lines += u"\r\n";
    return EncodeBase64Lines(MailUtf8(lines));
}

QByteArray EncodeHeaderTextUtf8(QStringView text, qsizetype firstLineUsed, QByteArrayView tail)
{
    const QByteArray utf8 = MailUtf8(text);
    FieldWriter field(firstLineUsed);
    PutUtf8Span(field, Bytes(utf8), {}, 0, utf8.size());
    if (!tail.isEmpty())
        field.put(" ", tail);
    return field.take();
}

QByteArray EncodeSubjectUtf8(QStringView text, qsizetype firstLineUsed)
{
    const QByteArray utf8 = MailUtf8(text);
    return FoldSubject(QByteArrayView(utf8), firstLineUsed, Utf8Length, PutUtf8Span);
}

}  // namespace yorukana
