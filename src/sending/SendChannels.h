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

// The messages a send of subject and body to the members the clause selects would build,
// looked at as the send builds them (after personalisation, a group's message once) and
// counted by the charset and marks they would carry, with the stored charset choice.
// Nothing is recorded, written or connected. A cancel stops it (ConditionCancelled).
MailForms PreviewMailForms(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                           const CancelFlag* cancel = nullptr);

// The SMTP server name of the stored settings; empty when none is set.
QString StoredSmtpServerName();

// PasswordProblem of the stored settings, read afresh.
QString StoredPasswordProblem();

}  // namespace yorukana
