#include "sending/ProofCopy.h"

#include "mail/MailError.h"
#include "mail/Mailbox.h"
#include "platform/PlainText.h"
#include "sending/SendChannels.h"
#include "store/Store.h"

namespace yorukana {
namespace {

// The member's message as the send builds it, delivered to the proof address alone. The
// To field keeps its addressee name and takes the proof address in place of the
// member's, so a reply or a forward of the copy never reaches the member; a group
// message keeps its group To.
class ProofChannel final : public SendChannel {
public:
    ProofChannel(std::unique_ptr<SendChannel> inner, QString address)
        : inner_(std::move(inner)), address_(std::move(address))
    {
    }

    DeliveryResult deliver(const OutgoingMessage& message) override
    {
        OutgoingMessage copy = message;
        copy.envelope = {address_};
        if (!copy.toAddress.isEmpty())
            copy.toAddress = address_;
        return inner_->deliver(copy);
    }
    void close() noexcept override { inner_->close(); }

private:
    std::unique_ptr<SendChannel> inner_;
    QString address_;
};

class ProofReporter final : public SendReporter {
public:
    void progress(int) override {}
    void connectionFailed(const QString& text) override { failure = text; }
    void stoppedEarly(const QString& text) override { failure = text; }
    QString failure;
};

QString MemberNumberText(int userIdx)
{
    return u"メンバー番号 "_qs + QString::number(userIdx);
}

}  // namespace

QString ProofSubject(const QString& subject)
{
    return u"[確認]"_qs + subject;
}

QString ProofDefaultAddress(int magIdx)
{
    Query q;
    q.add(u"select Adrs from Magzine where MagIdx = :mag"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.open();
    return q.eof() ? QString() : q.text(0);
}

QString ProofAddressProblem(const QString& address)
{
    if (address.trimmed().isEmpty())
        return u"確認用メールの宛先を入力してください。"_qs;
    if (!IsPlainMailbox(address))
        return u"確認用メールの宛先「"_qs + ShowControlCharacters(address)
               + u"」はメールアドレスではありません。名前や <> を付けず、アドレスだけを入力してください。";
    return {};
}

ProofMember ProofMemberOf(const ProofRequest& request, const CancelFlag* cancel)
{
    if (request.userIdx) {
        Query q;
        q.add(u"select UserName, UserAdrs from MagUser where MagIdx = :mag and UserIdx = :user"_qs);
        q.bind(u":mag"_qs, request.magIdx);
        q.bind(u":user"_qs, *request.userIdx);
        q.open();
        if (q.eof())
            throw Error(MemberNumberText(*request.userIdx) + u" のメンバーはこのマガジンにいません。");
        return ProofMember{*request.userIdx, q.text(0), q.text(1)};
    }
    ConditionQuery q(u"select U.UserIdx, U.UserName, U.UserAdrs from MagUser U"_qs, request.clause, u"limit 1"_qs,
                     cancel);
    q.open();
    if (q.eof())
        throw Error(u"送信条件に合うメンバーがいないため、確認用メールを作れません。"_qs);
    return ProofMember{int(q.query().integer(0)), q.query().text(1), q.query().text(2)};
}

ProofMember SendProofCopy(const ProofRequest& request, const ChannelFactory& connect, const CancelFlag* cancel)
{
    if (const QString problem = ProofAddressProblem(request.address); !problem.isEmpty())
        throw MailError(problem);
    const ProofMember member = ProofMemberOf(request, cancel);
    // The send passes over a member whose address it would not use, and so does the copy.
    if (CheckRecipientAddress(member.address) != AddressVerdict::Sendable)
        throw MailError(MemberNumberText(member.userIdx) + u" のアドレス「" + ShowControlCharacters(member.address)
                        + u"」には送信しないため、確認用メールを作れません。");
    // The member alone, whatever the condition says of them now: the copy shows their
    // message even when the publisher picked a member the condition leaves out.
    TargetClause one;
    one.text = u"where U.MagIdx = :proof_mag and U.UserIdx = :proof_member"_qs;
    one.parameters = {{u":proof_mag"_qs, request.magIdx}, {u":proof_member"_qs, member.userIdx}};
    const ChannelFactory toProof = [&connect, address = request.address]() -> std::unique_ptr<SendChannel> {
        return std::make_unique<ProofChannel>(connect(), address);
    };
    ProofReporter reporter;
    const SendOutcome outcome = DryRunIssue(request.magIdx, one, ProofSubject(request.subject), request.body,
                                            request.html, toProof, reporter, cancel);
    if (!reporter.failure.isEmpty())
        throw MailError(reporter.failure);
    if (outcome.accepted == 1)
        return member;
    // The run names the member's address in its lines; the copy went elsewhere.
    const QString prefix = ShowControlCharacters(member.address) + u"  ";
    QString reason = outcome.errors.value(0);
    if (reason.startsWith(prefix))
        reason = reason.mid(prefix.size());
    throw MailError(u"確認用メールを "_qs + request.address + u" に送信できませんでした。"
                    + (reason.isEmpty() ? QString() : QString(u"\n理由: " + reason)));
}

QString ProofSentText(const ProofMember& member, const QString& address)
{
    QString whose = MemberNumberText(member.userIdx);
    if (!member.name.isEmpty())
        whose += u" (" + member.name + u')';
    return u"確認用メールを "_qs + address + u" に送信しました (" + whose + u" 宛ての内容)。";
}

ProofSendJob::ProofSendJob(ProofRequest request, QObject* parent)
    : BackgroundJob(parent), request_(std::move(request))
{
}

void ProofSendJob::start()
{
    const CancelFlag& stop = stopFlag();
    startWork([this, request = request_, &stop] {
        bool ok = true;
        QString text;
        try {
            text = ProofSentText(SendProofCopy(request, SmtpChannelFactory(), &stop), request.address);
        } catch (const Error& e) {
            ok = false;
            text = e.text();
        }
        // The store may close once every job has ended: this thread's connection first.
        CloseThreadConnection();
        report([this, ok, text] { Q_EMIT finished(ok, text); });
    });
}

}  // namespace yorukana
