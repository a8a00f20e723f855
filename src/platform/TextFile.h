#pragma once
// Reading and writing the text files users exchange with the program.

#include "platform/Cp932.h"
#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace yorukana {

// The encodings of the text files users hand in. UTF-16 is what spreadsheets write as
// "Unicode テキスト"; it is known only by its byte order mark.
enum class TextForm { Cp932, Utf8, Utf16LE, Utf16BE };

// Decodes file bytes: by their byte order mark (UTF-8, UTF-16 LE or BE) when they start
// with one, else UTF-8 when they are valid UTF-8 holding non-ASCII bytes, else CP932. The
// BOM is dropped; line ends are left as they are.
QString DecodeTextBytes(const QByteArray& bytes);

// How DecodeTextBytes reads the bytes: in that form from `start` (past a BOM).
struct TextBytesForm {
    TextForm form = TextForm::Cp932;
    qsizetype start = 0;
    bool utf8() const { return form == TextForm::Utf8; }
    bool utf16() const { return form == TextForm::Utf16LE || form == TextForm::Utf16BE; }
};
TextBytesForm TextFormOf(QByteArrayView bytes);

// The form a byte order mark at the start of the bytes names, or nullopt for none.
std::optional<TextBytesForm> MarkedTextForm(QByteArrayView bytes);

// UTF-16 bytes (no BOM) as text, unit for unit: a unit without its pair stays as it is,
// for the reader to find; an odd last byte is dropped.
QString FromUtf16Bytes(QByteArrayView bytes, bool bigEndian);

// True when DecodeTextBytes would read the bytes as UTF-8 (BOM, or valid UTF-8 holding
// non-ASCII bytes). Pure ASCII counts as CP932: the two agree on it.
bool IsUtf8Text(const QByteArray& bytes);

// The offset of the first byte that does not begin a valid UTF-8 sequence (an overlong
// form, a surrogate or a sequence cut short included), or -1 when all of it is valid.
qsizetype FirstInvalidUtf8(QByteArrayView bytes);

// The raw bytes of a text file, for callers that work on CP932 bytes directly. Throws
// FileError saying in Japanese which file could not be read and why.
QByteArray ReadFileBytes(const QString& path);

// The same bytes for a reader that only looks at them. A large file goes to memory that
// asks the system for huge pages: every fresh small page costs a fault, 2 500 of them for
// a 10 MB file, which takes longer than reading it. Throws FileError.
class FileBytes {
public:
    explicit FileBytes(const QString& path);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    QByteArrayView view() const { return {data_, size_}; }

private:
    void unmap() noexcept;

    char* data_ = nullptr;
    qsizetype size_ = 0;
    size_t mapped_ = 0;  // bytes mapped at data_, or 0 when `owned_` holds them
    QByteArray owned_;
};

// Reads a whole text file (see DecodeTextBytes). Throws FileError naming the file and why.
QString ReadTextFile(const QString& path);

// Cuts text into lines at CR LF, LF or CR. A line end at the very end adds no empty line.
QStringList SplitLines(QStringView text);

// The text with every line end (CR LF, LF or a lone CR) written as CR LF.
QString WithCrLfLineEnds(QStringView text);

// Writes text as CP932 with CR LF line ends (LF and lone CR become CR LF). A character
// CP932 has no form for becomes "?": for text known to fit. With atomic the file is
// replaced only once everything is written. Throws FileError naming the file and why.
void WriteTextFile(const QString& path, QStringView text, bool atomic = true);

// The same conversion WriteTextFile applies, for callers that stream.
QByteArray EncodeTextForFile(QStringView text);

// Writes text as UTF-8 without a byte order mark, with CR LF line ends: the logs, which
// hold whatever names and server replies came along and are read in any editor.
void WriteUtf8TextFile(const QString& path, QStringView text, bool atomic = true);

// Writes text that is read back by this program, a character at a time as it was: CP932
// when every character fits (as `fit` asks), else UTF-8 with a byte order mark, which
// DecodeTextBytes reads as well. CR LF line ends; replaced only once all is written.
// Returns true when the file is UTF-8. Throws FileError naming the file and why.
bool WriteTextFileKeepingText(const QString& path, QStringView text, Cp932Fit fit);

// What a window or the command line says after such a file was saved as UTF-8.
QString Utf8SavedNotice();

}  // namespace yorukana
