// The address patterns over any text.

#include "FuzzCheck.h"
#include "mail/Mailbox.h"
#include "members/AddressText.h"

#include <cstdint>

using namespace yorukana;

// Runs one decoded text through the splitter and the address checks and compares their answers
// with each other, so no expected result is needed for random input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const NameAndAddress split = SplitNameAndAddress(text);
    if (text.isEmpty()) {
        fuzz::Expect(split.name.isEmpty() && split.address.isEmpty(), "empty text split into something");
    } else if (split.address.isEmpty()) {
        // With no address found the name must be the text unchanged: " a " has to come back with
        // both spaces.
        fuzz::Expect(split.name == text, "name is not the whole text");
    } else {
        fuzz::Expect(split.name.isEmpty(), "both name and address");
        // The address must be an unbroken piece of the input, so one altered in case would fail.
        fuzz::Expect(text.contains(split.address), "address not taken from the text");
        fuzz::Expect(split.address.contains(u'@'), "address without @");
    }

    const bool mailAddress = IsMailAddress(text);
    // Checked one way only: a text the address check takes but the import refuses passes.
    if (IsImportableAddress(text))
        fuzz::Expect(mailAddress, "import accepts what the address check refuses");
    // The list check is the address check and the plain-mailbox rule a send keeps.
    fuzz::Expect((FirstBadAddressRow({text}) == -1) == (mailAddress && IsPlainMailbox(text)),
                 "list check differs from the address check and the send's rule");
    return 0;
}
