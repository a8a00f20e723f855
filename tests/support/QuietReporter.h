#pragma once
// A send's reporter for tests that look at the store and the server afterwards, not at
// what the send said on the way.

#include "sending/MailThread.h"

namespace yorukana::test {

class QuietReporter final : public SendReporter {
public:
    void progress(int) override {}
    void connectionFailed(const QString&) override {}
    void stoppedEarly(const QString&) override {}
};

}  // namespace yorukana::test
