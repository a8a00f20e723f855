// SjisToIso2022jp over any bytes.

#include "FuzzCheck.h"
#include "mail/jconvert.h"

#include <cstdint>

using namespace yorukana;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray out = SjisToIso2022jp(text);

    // An ESC in the input is copied as it is and would read as a switch.
    if (text.contains('\x1b'))
        return 0;
    fuzz::ExpectIso2022jpStructure(out);

    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        fuzz::Expect(out == text, "ASCII changed");
    return 0;
}
