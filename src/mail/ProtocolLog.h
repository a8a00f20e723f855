#pragma once
// What a mail client hands to its optional log: every piece of data it sent or received,
// with the pieces that carry a login marked, so that no log ever shows them.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace yorukana {

enum class LogDirection { Sent, Received };

struct LogPiece {
    LogDirection direction = LogDirection::Sent;
    QByteArray data;
    bool secret = false;  // a user name or password, even if only in Base64
};

using ProtocolLog = std::function<void(const LogPiece&)>;

// The log line for one piece: its CR LF pairs removed (a piece of several lines becomes
// one line), asterisks for a secret piece, nothing for a piece left empty.
std::optional<QString> ProtocolLogLine(const LogPiece& piece);

}  // namespace yorukana
