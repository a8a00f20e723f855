#pragma once
// Where the send worker's messages go: an SMTP connection opened with the stored server
// settings, or, for a dry run, a folder that receives each message as a file.

#include "mail/SmtpClient.h"
#include "sending/MailThread.h"
#include "sending/SendConfirmation.h"

namespace yorukana {

// ConnectForSending with the server settings read afresh from the store at every
// connection: POP before SMTP when the settings ask for it, then the SMTP greeting,
// STARTTLS and AUTH LOGIN. A failure throws MailError with "Pop3の接続エラー " or
// "SMTPの接続エラー " followed by the error text. Every wait is bounded by timeouts. It
// spreads over the stored "同時接続数", each connection with its own POP before SMTP and
// login.
ChannelFactory SmtpChannelFactory(const SmtpTimeouts& timeouts = {});

// Writes each message as "NNNNNN.eml" (the bytes that would follow DATA) with
// "NNNNNN.rcpt" beside it (its envelope recipients, one a line) into folder.
ChannelFactory DryRunChannelFactory(const QString& folder);

// The messages a send of subject, body and HTML part to the members the clause selects would build,
// looked at as the send builds them (after personalisation, a group's message once) and
// counted by the charset and marks they would carry, with the stored charset choice.
// Nothing is recorded, written or connected. A cancel stops it (ConditionCancelled).
MailForms PreviewMailForms(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                           const std::optional<IssueHtml>& html, const CancelFlag* cancel = nullptr);
inline MailForms PreviewMailForms(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                                  const CancelFlag* cancel = nullptr)
{
    return PreviewMailForms(magIdx, clause, subject, body, std::nullopt, cancel);
}

// How large a send's messages are, measured on the message its first member would get
// (the others differ by their own values alone): the whole message and its HTML part, or
// why the message builder would refuse it (kMaxMessageBytes). Nothing is measured when
// the condition selects nobody. A cancel stops the reading (ConditionCancelled).
struct MessageSize {
    qsizetype messageBytes = 0;
    qsizetype htmlBytes = 0;  // in the message's charset, before Base64
    QString problem;          // set: the send would be refused
};
MessageSize MeasureMessages(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                            const std::optional<IssueHtml>& html, const CancelFlag* cancel = nullptr);

// The warning a send's question carries for messages of that size: an HTML part past
// kHtmlClipBytes is cut off by some readers, its footer with it. Empty for none.
QString MessageSizeWarning(const MessageSize& size);

// The SMTP server name of the stored settings; empty when none is set.
QString StoredSmtpServerName();

// PasswordProblem of the stored settings, read afresh.
QString StoredPasswordProblem();

}  // namespace yorukana
