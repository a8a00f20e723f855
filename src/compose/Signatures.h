#pragma once
// Signature files: plain text files in the "sign" folder of DataFolder, named by their
// file name with its extension. A magazine names at most one of them as its signature.

#include "platform/Error.h"

#include <QString>
#include <QStringList>

namespace yorukana {

// A name that is no plain file name of the signature folder ("..", a slash, a
// backslash, a control character, or empty).
class SignatureNameError : public Error {
public:
    explicit SignatureNameError(const QString& message) : Error(message) {}
};

// The signature folder, ending with "/".
QString SignatureFolder();

// The signature folder followed by the name.
QString SignaturePath(const QString& name);

// Refuses a name that could reach outside the signature folder, with the reason.
void CheckSignatureName(const QString& name);
bool IsSignatureName(const QString& name);

// The names of the folder's entries matching "*.txt", in the order the file system lists them.
QStringList ListSignatureFiles();

// The file's text with every line end (CR LF, CR or LF) made CR LF. Reads CP932 and
// UTF-8 files. Throws SignatureNameError or FileError (with the system's message).
QString LoadSignature(const QString& name);

// Writes the text under the name, replacing a file of that name only once all is
// written: CP932 when every character has a form there, else UTF-8 with a byte order
// mark, so that 𠮷 or an emoji is not saved as "?". Line ends are written as CR LF;
// nothing is added, not even a final line break. Creates the folder when missing. Returns
// true when the file is UTF-8. Throws SignatureNameError or FileError.
bool SaveSignature(const QString& name, const QString& text);

// The file of a magazine's signature for insertion: empty when the magazine has none or
// its stored name is no plain file name.
QString MagazineSignatureFile(const QString& currentSign);

}  // namespace yorukana
