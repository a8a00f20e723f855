#pragma once
// The local time zone of the test process for a scope: the sending hours follow the local
// clock, so their tests run in zones with and without a change to summer time.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace yorukana::test {

class LocalZone {
public:
    explicit LocalZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), was_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~LocalZone()
    {
        if (had_)
            qputenv("TZ", was_);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool had_;
    QByteArray was_;
};

}  // namespace yorukana::test
