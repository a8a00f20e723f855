#pragma once
// The POP3 login of "POP before SMTP": connect, USER, PASS, QUIT. Port 995 is TLS from
// the first byte; other ports are plain. Blocking with time-outs; the server's "-ERR"
// text is the error text.

#include "mail/ProtocolLog.h"

#include <QString>

namespace yorukana {

struct Pop3Options {
    QString host;
    int port = 110;
    QString user;
    QString password;
    int connectTimeoutMs = 30000;
    int replyTimeoutMs = 60000;
};

inline constexpr int kPop3TlsPort = 995;

// Logs in and out again. Throws MailError when any step fails.
void Pop3Login(const Pop3Options& options, const ProtocolLog& log = {});

}  // namespace yorukana
