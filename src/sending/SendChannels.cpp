#include "sending/SendChannels.h"

#include "store/Store.h"

namespace yorukana {

ChannelFactory SmtpChannelFactory()
{
    return [](SendReporter& reporter) -> std::unique_ptr<SendChannel> {
        reporter.connectionFailed(u"SMTPの接続エラー not available"_qs);
        return nullptr;
    };
}

ChannelFactory DryRunChannelFactory(const QString&)
{
    return [](SendReporter&) -> std::unique_ptr<SendChannel> { return nullptr; };
}

QString StoredSmtpServerName()
{
    Query q;
    q.add(u"select str1 from CommonTBL where key1 = 100 and key2 = 1"_qs);
    q.open();
    return q.eof() ? QString() : q.text(0);
}

}  // namespace yorukana
