#include "mail/ProtocolLog.h"

namespace yorukana {

std::optional<QString> ProtocolLogLine(const LogPiece& piece)
{
    QByteArray data = piece.data;
    data.replace("\r\n", "");
    if (data.isEmpty())
        return std::nullopt;
    // A fixed length, so the line tells nothing about the secret's length either.
    if (piece.secret)
        return u"********"_qs;
    return QString::fromUtf8(data);
}

}  // namespace yorukana
