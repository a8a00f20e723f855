// The whole import of any file into a temp store: it ends with an outcome or one of the
// program's errors, every line is accounted for, and what it stored holds no control
// character in an address.

#include "FuzzCheck.h"
#include "members/Csv.h"
#include "members/CsvImport.h"
#include "platform/PlainText.h"
#include "store/Store.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>

using namespace yorukana;

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString store = dir.filePath(QStringLiteral("Yorukana.db"));
    QString file = dir.filePath(QStringLiteral("in.csv"));
    QString log = dir.filePath(QStringLiteral("ImportError.log"));
    Fixture()
    {
        CreateStore(store);
        OpenStore(store);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    ExecuteSql(QStringLiteral("delete from MagUser"));
    {
        QFile f(fixture.file);
        fuzz::Expect(f.open(QIODevice::WriteOnly), "temp file not writable");
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // The first byte chooses the options and the order of a few columns.
    const uint8_t choice = size > 0 ? data[0] : 0;
    ImportOptions options;
    options.headingLine = choice & 1;
    options.replaceDuplicates = choice & 2;
    // Most random files are neither UTF-8 nor Shift_JIS as a whole: chosen readings keep
    // them coming in.
    options.encoding = (choice & 8) ? TextEncoding::Utf8 : (choice & 16) ? TextEncoding::Cp932 : TextEncoding::Automatic;
    const ImportMapping mapping = (choice & 4) ? DefaultImportMapping() : MakeImportMapping({6, 1, 0, 8, 3});

    int lines = -1, last = 0;
    ImportProgress progress{[&](int n) { lines = n; }, [&](int n) {
                                // A record of several lines counts them all at once.
                                fuzz::Expect(n > last, "the progress went back or stood still");
                                last = n;
                            }};
    try {
        const ImportOutcome outcome = ImportMembers(fixture.file, 1, mapping, options, progress, fixture.log);
        fuzz::Expect(lines >= 0, "the line count never reported");
        fuzz::Expect(last == std::max(0, lines - (options.headingLine ? 1 : 0)), "not every data line handled");
        fuzz::Expect(outcome.added + outcome.updated + outcome.rejected <= last, "more outcomes than lines");
    } catch (const InputEncodingError&) {
        fuzz::Expect(options.encoding == TextEncoding::Automatic, "a chosen encoding refused");
    } catch (const Error&) {
        // The store refused a line: the import stops with the store's text.
    }
    Query q;
    q.setText(QStringLiteral("select UserAdrs, UserName from MagUser"));
    for (q.open(); !q.eof(); q.next()) {
        fuzz::Expect(!HasControlCharacter(q.text(0)), "a control character stored in an address");
        fuzz::Expect(!HasControlCharacter(q.text(1)), "a control character stored in a name");
    }
    return 0;
}
