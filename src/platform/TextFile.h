#pragma once
// Reading and writing the text files users exchange with the program.

#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace yorukana {

// Decodes file bytes: UTF-8 when they start with a UTF-8 BOM or are valid UTF-8 holding
// non-ASCII bytes, else CP932. The BOM is dropped; line ends are left as they are.
QString DecodeTextBytes(const QByteArray& bytes);

// How DecodeTextBytes reads the bytes: as UTF-8 from `start` (past a BOM), or as CP932.
struct TextBytesForm {
    bool utf8 = false;
    qsizetype start = 0;
};
TextBytesForm TextFormOf(QByteArrayView bytes);

// True when DecodeTextBytes would read the bytes as UTF-8 (BOM, or valid UTF-8 holding
// non-ASCII bytes). Pure ASCII counts as CP932: the two agree on it.
bool IsUtf8Text(const QByteArray& bytes);

// The offset of the first byte that does not begin a valid UTF-8 sequence (an overlong
// form, a surrogate or a sequence cut short included), or -1 when all of it is valid.
qsizetype FirstInvalidUtf8(QByteArrayView bytes);

// The raw bytes of a text file, for callers that work on CP932 bytes directly.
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

// Reads a whole text file (see DecodeTextBytes). Throws FileError with the system's message.
QString ReadTextFile(const QString& path);

// Cuts text into lines at CR LF, LF or CR. A line end at the very end adds no empty line.
QStringList SplitLines(QStringView text);

// The text with every line end (CR LF, LF or a lone CR) written as CR LF.
QString WithCrLfLineEnds(QStringView text);

// Writes text as CP932 with CR LF line ends (LF and lone CR become CR LF).
// With atomic the file is replaced only once everything is written.
void WriteTextFile(const QString& path, QStringView text, bool atomic = true);

// The same conversion WriteTextFile applies, for callers that stream.
QByteArray EncodeTextForFile(QStringView text);

}  // namespace yorukana
