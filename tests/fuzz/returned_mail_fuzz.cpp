// The reader of returned mail over any bytes: it reads or refuses with a reason, and what
// it reads stays within its bounds.

#include "FuzzCheck.h"
#include "mail/ReturnedMail.h"

#include <cstdint>

using namespace yorukana;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const ReturnedMail mail = ReadReturnedMail(input);
        fuzz::Expect(mail.hardBounces.size() <= 1000 + qsizetype(size), "more bounces than the bound");
        fuzz::Expect(mail.isBounce || mail.hardBounces.isEmpty(), "bounces outside a bounce");
        fuzz::Expect(mail.recipients.size() <= 1000, "more recipients than the bound");
        for (const QString& mailbox : mail.recipients)
            fuzz::Expect(mailbox.contains(u'@'), "a recipient that is no mailbox");
        for (const HardBounce& bounce : mail.hardBounces)
            fuzz::Expect(bounce.status.isEmpty() || bounce.status.startsWith(u"5."_qs), "a soft failure counted");
    } catch (const ReturnedMailError& e) {
        fuzz::Expect(e.text().size() > 10, "a refusal without a reason");
    }
    return 0;
}
