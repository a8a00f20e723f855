#pragma once
// A proof copy: the issue as one member will get it, mailed to the publisher before the
// real send. It is built and sent the way the real send builds and sends that member's
// message (the same personalisation, list fields with the member's token, charset and
// server settings), with "[確認]" before the subject, and goes to one address only. It
// records no issue and no recipient, changes no member and leaves the suppression list
// alone: to the store it is a dry run whose one message leaves through the server.

#include "platform/BackgroundJob.h"
#include "sending/Conditions.h"
#include "sending/MailThread.h"

#include <QString>

#include <optional>

namespace yorukana {

struct ProofRequest {
    int magIdx = 0;
    // The issue's condition: its first target is the member when none is named.
    TargetClause clause;
    std::optional<int> userIdx;  // the member the copy is personalised for
    QString subject;
    QString body;
    std::optional<IssueHtml> html;  // the HTML part, as the issue would be sent
    QString address;             // where the copy goes: a plain mailbox
};

// The member a proof copy was made for.
struct ProofMember {
    int userIdx = 0;
    QString name;
    QString address;
};

// The subject a proof copy carries.
QString ProofSubject(const QString& subject);

// The address the window offers for a proof copy: the magazine's own. Empty when the
// magazine is gone.
QString ProofDefaultAddress(int magIdx);

// Why the address cannot take a proof copy; empty when it can.
QString ProofAddressProblem(const QString& address);

// The member request names, or the clause's first target. Throws Error with the reason
// when there is none, or the named member is not the magazine's.
ProofMember ProofMemberOf(const ProofRequest& request, const CancelFlag* cancel = nullptr);

// Builds the member's message and delivers it to request.address alone through the
// channels connect opens (SmtpChannelFactory for the stored settings). Throws Error with
// the text of the failure: the address refused, the connection, the server's reply; a
// cancel stops the reading of the condition (ConditionCancelled).
ProofMember SendProofCopy(const ProofRequest& request, const ChannelFactory& connect,
                          const CancelFlag* cancel = nullptr);

// The sentence that says where the copy went and whose it is.
QString ProofSentText(const ProofMember& member, const QString& address);

// SendProofCopy with the stored server settings on a thread of its own, held by the page
// that starts it.
class ProofSendJob : public BackgroundJob {
    Q_OBJECT
public:
    explicit ProofSendJob(ProofRequest request, QObject* parent = nullptr);

    // Runs the send, once; connect the signals first.
    void start();

Q_SIGNALS:
    // ok: text is ProofSentText; otherwise why nothing was sent.
    void finished(bool ok, const QString& text);

private:
    ProofRequest request_;
};

}  // namespace yorukana
