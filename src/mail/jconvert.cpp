#include "mail/jconvert.h"

#include "platform/Cp932.h"

#include <QString>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace yorukana {
namespace {

constexpr quint8 kEsc = 0x1B;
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

constexpr bool IsHalfwidthKana(quint8 b)
{
    return b >= 0xA1 && b <= 0xDF;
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

// Bytes a character starting at `p` spans, as SjisToIso2022jp walks the text: a
// half-width katakana with a sound mark it merges, a lead byte with its trail byte
// (whatever that byte is), else one byte.
inline qsizetype CharLength(const quint8* text, qsizetype size, qsizetype p)
{
    const quint8 b = text[p];
    if (b < 0x80)
        return 1;
    if (IsHalfwidthKana(b))
        return KanaAt(text, size, p).next - p;
    return p + 1 < size ? 2 : 1;
}

inline const quint8* Bytes(QByteArrayView text)
{
    return reinterpret_cast<const quint8*>(text.data());
}

enum class LineEnds { AsTheyAre, CrLf };
enum class Pairs { ByTable, Mended };

// One walk of Convert. With Pairs::ByTable it gives up at the first pair to mend and
// returns nothing.
template <char Return, LineEnds lineEnds, Pairs pairs>
std::optional<QByteArray> ConvertPass(QByteArrayView text)
{
    // Walked by pointer: an index and a size would hold one more register in the loop.
    const quint8* in = Bytes(text);
    const quint8* const end = in + text.size();
    const qsizetype size = text.size();

    // Japanese text grows by its escapes only, a fifth at most in common text; anything
    // else grows the buffer on demand.
    QByteArray out(size + size / 4 + 16, Qt::Uninitialized);
    char* o = out.data();
    char* limit = o + out.size();
    // One step writes at most an escape and two bytes, and so does the end.
    constexpr qsizetype kStepRoom = 8;
    auto makeRoom = [&] {
        if (limit - o >= kStepRoom)
            return;
        const qsizetype written = o - out.data();
        out.resize(out.size() * 2 + kStepRoom);
        o = out.data() + written;
        limit = out.data() + out.size();
    };

    bool doubleByte = false;
    auto toDouble = [&] {
        o[0] = char(kEsc);
        o[1] = '$';
        o[2] = 'B';
        o += 3;
        doubleByte = true;
    };
    auto toSingle = [&] {
        o[0] = char(kEsc);
        o[1] = '(';
        o[2] = Return;
        o += 3;
        doubleByte = false;
    };

    bool lineOpen = false;  // characters written since the last line end
    while (in < end) {
        makeRoom();
        const quint8 b = *in;
        if (lineEnds == LineEnds::CrLf && (b == '\r' || b == '\n')) {
            if (doubleByte)
                toSingle();
            o[0] = '\r';
            o[1] = '\n';
            o += 2;
            in += b == '\r' && end - in > 1 && in[1] == '\n' ? 2 : 1;
            lineOpen = false;
            continue;
        }
        lineOpen = true;
        if (b < 0x80) {
            if (doubleByte)
                toSingle();
            *o++ = char(b);
            ++in;
            continue;
        }
        if (!doubleByte)
            toDouble();
        JisCode code;
        if (IsHalfwidthKana(b)) {
            const HalfwidthKana kana = KanaAt(in, end - in, 0);
            code = kana.code;
            in += kana.next;
        } else if (end - in > 1) {
            code = PairToJis(b, in[1]);
            if (Q_UNLIKELY(IsOutside(code))) {
                if constexpr (pairs == Pairs::ByTable)
                    return std::nullopt;
                else
                    code = MendedPairToJis(b, in[1]);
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
    if (doubleByte)
        toSingle();
    if (lineEnds == LineEnds::CrLf && lineOpen) {
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
    }
    out.truncate(o - out.data());
    return out;
}

// The converter behind SjisToIso2022jp (returning with ESC ( J) and the subject
// (returning with ESC ( B, as RFC 1468 asks of mail headers). For a body it also makes
// every line end CR LF and ends the last line: done in the same walk, a line end is only
// ever a character of its own, never the trail byte of another.
// Nearly every text converts by table alone. The rare one that holds a pair to mend is
// converted again from its start with the mend, whose call in the loop would cost every
// text a tenth of its time.
template <char Return, LineEnds lineEnds = LineEnds::AsTheyAre>
QByteArray Convert(QByteArrayView text)
{
    if (std::optional<QByteArray> out = ConvertPass<Return, lineEnds, Pairs::ByTable>(text))
        return *std::move(out);
    return *ConvertPass<Return, lineEnds, Pairs::Mended>(text);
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

QByteArray EncodedWord(QByteArrayView iso2022jp)
{
    QByteArray word;
    word.reserve(kWordOverhead + Base64Length(iso2022jp.size()));
    word.append(kWordStart);
    word.append(EncodeBase64(iso2022jp));
    word.append(kWordEnd);
    return word;
}

constexpr bool IsBlank(quint8 b)
{
    return b == ' ' || b == '\t';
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
        words.push_back(word);
    }
    return words;
}

constexpr qsizetype kMaxLine = 75;

// Builds a folded field body: a token goes on the current line when it fits, else a
// CR LF goes before its white space.
class FieldWriter {
public:
    explicit FieldWriter(qsizetype firstLineUsed) : lineLength_(firstLineUsed) {}

    qsizetype roomAfter(QByteArrayView space) const { return kMaxLine - lineLength_ - space.size(); }
    // Not before the first token, and never twice in a row: an empty line would end the header.
    bool canFold() const { return !out_.isEmpty() && lineLength_ > 0; }

    void fold()
    {
        out_ += "\r\n";
        lineLength_ = 0;
    }

    void put(QByteArrayView space, QByteArrayView token)
    {
        if (canFold() && roomAfter(space) < token.size())
            fold();
        // A continuation line must start with white space or it would begin a new field.
        if (lineLength_ == 0 && space.isEmpty())
            space = " ";
        out_.append(space);
        out_.append(token);
        lineLength_ += space.size() + token.size();
    }

    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
    qsizetype lineLength_;
};

// Writes the subject's span of non-ASCII words as encoded words, each as long as the room
// on its line allows and at least one character long.
void PutEncodedSpan(FieldWriter& field, const quint8* text, qsizetype size, QByteArrayView spaceBefore,
                    qsizetype begin, qsizetype end)
{
    QByteArrayView space = spaceBefore;
    qsizetype p = begin;
    while (p < end) {
        // Converted length of the word so far, without its closing escape.
        qsizetype converted = 0;
        bool doubleByte = false;
        auto wordLengthWith = [&](qsizetype charBegin) {
            qsizetype n = converted;
            bool dbl = doubleByte;
            if (text[charBegin] >= 0x80) {
                n += (dbl ? 0 : 3) + 2;
                dbl = true;
            } else {
                n += (dbl ? 3 : 0) + 1;
                dbl = false;
            }
            return kWordOverhead + Base64Length(n + (dbl ? 3 : 0));
        };

        if (field.canFold() && field.roomAfter(space) < wordLengthWith(p))
            field.fold();
        const qsizetype room = field.roomAfter(space);

        const qsizetype wordBegin = p;
        do {
            const qsizetype length = CharLength(text, size, p);
            if (text[p] >= 0x80) {
                converted += (doubleByte ? 0 : 3) + 2;
                doubleByte = true;
            } else {
                converted += (doubleByte ? 3 : 0) + 1;
                doubleByte = false;
            }
            p += length;
        } while (p < end && wordLengthWith(p) <= room);

        const QByteArrayView chunk(reinterpret_cast<const char*>(text) + wordBegin, p - wordBegin);
        field.put(space, EncodedWord(Convert<'B'>(chunk)));
        space = " ";
    }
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
            putSpan(field, in, text.size(), space, words[first].begin, words[last].end);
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
void PutUtf8Span(FieldWriter& field, const quint8* text, qsizetype /*size*/, QByteArrayView spaceBefore,
                 qsizetype begin, qsizetype end)
{
    QByteArrayView space = spaceBefore;
    qsizetype p = begin;
    while (p < end) {
        const qsizetype first = Utf8Length(text, end, p);
        if (field.canFold() && field.roomAfter(space) < Utf8WordLength(first))
            field.fold();
        const qsizetype room = field.roomAfter(space);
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

QByteArray SjisToIso2022jp(QByteArrayView text)
{
    return Convert<'J'>(text);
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
    return EncodeBase64Lines(Convert<'J', LineEnds::CrLf>(text));
}

QByteArray EncodeBody(QStringView text)
{
    return EncodeBody(QByteArrayView(ToCp932(text)));
}

QByteArray EncodeHeaderText(QByteArrayView text)
{
    const quint8* in = Bytes(text);
    const qsizetype size = text.size();
    QByteArray out;
    qsizetype p = 0;
    while (p < size) {
        if (in[p] < 0x80) {
            const qsizetype begin = p;
            while (p < size && in[p] < 0x80)
                ++p;
            out.append(text.sliced(begin, p - begin));
            continue;
        }
        const qsizetype begin = p;
        for (;;) {
            while (p < size && in[p] >= 0x80)
                p += CharLength(in, size, p);
            qsizetype blank = p;
            while (blank < size && IsBlank(in[blank]))
                ++blank;
            if (blank == p || blank == size || in[blank] < 0x80)
                break;
            p = blank;
        }
        out.append(EncodedWord(SjisToIso2022jp(text.sliced(begin, p - begin))));
    }
    return out;
}

QByteArray EncodeHeaderText(QStringView text)
{
    return EncodeHeaderText(QByteArrayView(ToCp932(text)));
}

QByteArray EncodeSubject(QByteArrayView text, qsizetype firstLineUsed)
{
    return FoldSubject(text, firstLineUsed, CharLength, PutEncodedSpan);
}

QByteArray EncodeSubject(QStringView text)
{
    return EncodeSubject(QByteArrayView(ToCp932(text)));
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
    PutUtf8Span(field, Bytes(utf8), utf8.size(), {}, 0, utf8.size());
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
