#pragma once
// The one rule for an address that the program puts between angle brackets, in
// "MAIL FROM:<…>", "RCPT TO:<…>" and a From or To field. Members' addresses are checked
// against it when they are stored, and the transport checks every address against it
// again before it writes a command or a header, whatever the store holds.

#include <QStringView>

namespace yorukana {

// True when the address is one mailbox and nothing else: one "@" with text on both sides,
// every character printable ASCII, no white space, none of the characters that carry
// syntax in a command or a header field ("<", ">", "(", ")", "[", "]", "\", ",", ";",
// ":", '"'), and a domain of ASCII letters, digits, "-" and ".". A ">" or a space would
// let the address close its brackets and add ESMTP parameters or a second recipient. A
// character outside ASCII ("ﾃｽﾄ@example.jp", "日本@example.jp") would go out as 8-bit
// bytes that only a server offering SMTPUTF8 takes, and it has no place in the To field
// of an ISO-2022-JP message.
//
// Dots are not checked: the mobile carriers' addresses "taro..yamada@docomo.ne.jp",
// "taro.@ezweb.ne.jp" and ".taro@docomo.ne.jp" are outside RFC 5321's dot-atom, but the
// carriers deliver to them and no server reads a dot as syntax.
bool IsPlainMailbox(QStringView address);

}  // namespace yorukana
