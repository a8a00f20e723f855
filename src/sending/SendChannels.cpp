#include "sending/SendChannels.h"

#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/Mailbox.h"
#include "mail/SmtpClient.h"
#include "platform/Cp932.h"
#include "platform/SystemText.h"
#include "sending/SendTestMail.h"
#include "sending/HtmlIssue.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <future>
#include <memory>

namespace yorukana {
namespace {

// The worker's message on the one message builder. The sender and the subject are the
// same for the whole run and the body changes only in personal sending, so each is set
// (checked and, on first need, encoded) again only when it changed. The builder decides
// each message's charset from its texts, after personalisation, and the magazine's choice.
class MessageFiller {
public:
    const MailMessage& fill(const OutgoingMessage& m)
    {
        message_.setUtf8WhenNeeded(m.utf8WhenNeeded);
        if (!fixed_) {
            message_.setFrom({m.fromName, m.fromAddress});
            message_.setSubject(m.subject);
            message_.setMessageIdTag(m.messageIdTag);
            fixed_ = true;
        }
        if (!bodySet_ || m.body != body_) {
            message_.setBody(m.body);
            body_ = m.body;
            bodySet_ = true;
        }
        if (m.html != html_) {
            message_.setHtml(m.html);
            html_ = m.html;
        }
        // One member: the addressee name with the address, or the address alone. A group:
        // the name as a group with no members, or no To field at all.
        QList<MailAddress> to;
        if (!m.toAddress.isEmpty())
            to << MailAddress{m.toName, m.toAddress};
        else if (!m.toName.isEmpty())
            to << MailAddress{m.toName, QString()};
        message_.setTo(to);
        if (!listSet_ || m.list != list_) {
            message_.setListFields(m.list);
            list_ = m.list;
            listSet_ = true;
        }
        return message_;
    }
    // The bytes that go into DATA: signed when the message carries a signer, so a dry run
    // writes exactly what a send would sign.
    QByteArray bytes(const OutgoingMessage& m)
    {
        const QByteArray built = fill(m).bytes(dateNow());
        return m.signer ? m.signer->sign(built) : built;
    }

private:
    // The Date field's moment, at the local time's offset looked up once a second: a local
    // time looks at the time zone whenever it is read, and hundreds of messages share a
    // second.
    const QDateTime& dateNow()
    {
        const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
        if (second != dateSecond_) {
            const int offset = QDateTime::fromSecsSinceEpoch(second).offsetFromUtc();
            date_ = QDateTime::fromSecsSinceEpoch(second, QTimeZone(offset));
            dateSecond_ = second;
        }
        return date_;
    }

    MailMessage message_;
    QString body_;
    QString html_;
    ListFields list_;
    bool fixed_ = false;
    QDateTime date_;
    qint64 dateSecond_ = -1;
    bool bodySet_ = false;
    bool listSet_ = false;
};

// The same message as far as its bytes go: a message prepared ahead is used only for the
// one it was built for.
bool SameMessage(const OutgoingMessage& a, const OutgoingMessage& b)
{
    return a.toAddress == b.toAddress && a.envelope == b.envelope && a.body == b.body && a.html == b.html
        && a.list == b.list
        && a.toName == b.toName && a.subject == b.subject && a.fromAddress == b.fromAddress
        && a.fromName == b.fromName && a.signer == b.signer && a.messageIdTag == b.messageIdTag;
}

// 5xx: the server will not take it, now or later; anything else may go another time.
RowOutcome OutcomeOfReply(int code)
{
    return code >= 500 && code < 600 ? RowOutcome::Refused : RowOutcome::Failed;
}

class SmtpChannel final : public SendChannel {
public:
    explicit SmtpChannel(std::unique_ptr<SmtpClient> client) : client_(std::move(client)) {}
    ~SmtpChannel() override { close(); }

    void prepare(const OutgoingMessage& next) override { next_ = next; }

    DeliveryResult deliver(const OutgoingMessage& m) override
    {
        DeliveryResult result;
        const qsizetype n = m.envelope.size();
        result.outcomes = QList<RowOutcome>(n, RowOutcome::Failed);
        result.reasons = QStringList(n, QString());
        // What each recipient was told at RCPT; the ones the server took there share the
        // fate of the message.
        auto byRecipient = [&](const SmtpSendResult& sent, RowOutcome forAccepted, const QString& reason) {
            for (qsizetype i = 0; i < n; ++i) {
                const RecipientResult* r = i < sent.recipients.size() ? &sent.recipients[i] : nullptr;
                if (r && r->reply.code != 0 && !r->accepted()) {
                    result.outcomes[i] = OutcomeOfReply(r->reply.code);
                    result.reasons[i] = r->reply.text();
                } else {
                    result.outcomes[i] = forAccepted;
                    result.reasons[i] = forAccepted == RowOutcome::Accepted ? QString() : reason;
                }
            }
        };
        int replyCode = 0;
        try {
            const QByteArray bytes = takeBytes(m);
            const SmtpSendResult sent = client_->send(m.fromAddress, m.envelope, bytes);
            byRecipient(sent, sent.sent ? RowOutcome::Accepted : RowOutcome::Failed, QString());
        } catch (const SmtpTransactionError& e) {
            replyCode = e.replyCode();
            RowOutcome outcome = RowOutcome::Failed;
            if (e.failure() == MailFailure::Reply)
                outcome = OutcomeOfReply(e.replyCode());
            else if (e.afterMessage())
                outcome = RowOutcome::Unknown;  // went out whole; the verdict never came
            byRecipient(e.partial(), outcome, e.text());
        } catch (const Error& e) {
            byRecipient({}, RowOutcome::Failed, e.text());
        }
        // 421: the server is closing the connection; the next message needs a new one.
        if (replyCode == 421 && client_->isOpen())
            client_->quit();
        result.connectionLost = !client_->isOpen();
        return result;
    }
    void close() noexcept override
    {
        settleAhead();
        if (client_)
            client_->quit();
        client_.reset();
    }

private:
    struct Built {
        OutgoingMessage message;
        QByteArray bytes;
    };

    // The message's bytes: built ahead when it is the one prepared, else now. Then the
    // message prepared next is built (and signed) on a thread of this connection's while
    // this one goes to the server, which on a fast relay takes about as long as signing.
    QByteArray takeBytes(const OutgoingMessage& m)
    {
        QByteArray bytes;
        if (ahead_.valid()) {
            try {
                Built built = ahead_.get();
                if (SameMessage(built.message, m))
                    bytes = std::move(built.bytes);
            } catch (const std::exception&) {
                // Built again below, where the failure belongs to this message.
            }
        }
        if (bytes.isEmpty())
            bytes = filler_.bytes(m);
        if (next_ && next_->signer) {
            ahead_ = std::async(std::launch::async, [this, next = std::move(*next_)] {
                return Built{next, filler_.bytes(next)};
            });
        }
        next_.reset();
        return bytes;
    }

    void settleAhead() noexcept
    {
        try {
            if (ahead_.valid())
                ahead_.get();
        } catch (...) {
        }
    }

    std::unique_ptr<SmtpClient> client_;
    // Used by one thread at a time: this connection's, or the one building ahead, which
    // is waited for before the filler is used again.
    MessageFiller filler_;
    std::optional<OutgoingMessage> next_;
    std::future<Built> ahead_;
};

class DryRunChannel final : public SendChannel {
public:
    explicit DryRunChannel(QString folder) : folder_(std::move(folder)) {}

    DeliveryResult deliver(const OutgoingMessage& m) override
    {
        DeliveryResult result;
        const qsizetype n = m.envelope.size();
        result.outcomes = QList<RowOutcome>(n, RowOutcome::Failed);
        result.reasons = QStringList(n, QString());
        try {
            const QByteArray bytes = filler_.bytes(m);
            // The addresses the SMTP client would refuse without asking the server.
            QStringList envelope;
            for (qsizetype i = 0; i < n; ++i) {
                if (IsPlainMailbox(m.envelope[i])) {
                    envelope << m.envelope[i];
                    result.outcomes[i] = RowOutcome::Accepted;
                } else {
                    result.outcomes[i] = RowOutcome::Refused;
                    result.reasons[i] = LocallyRefusedRecipient().text();
                }
            }
            if (envelope.isEmpty())
                return result;
            const QString stem = QDir(folder_).filePath(QString::asprintf("%06d", ++index_));
            Write(stem + u".eml", bytes);
            Write(stem + u".rcpt", ToCp932(QString(envelope.join(u"\r\n") + u"\r\n")));
        } catch (const Error& e) {
            result.outcomes = QList<RowOutcome>(n, RowOutcome::Failed);
            result.reasons = QStringList(n, e.text());
        }
        return result;
    }
    void close() noexcept override {}

private:
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
            throw FileError(FileFailureText(u"書き込めません"_qs, path, file));
    }

    QString folder_;
    int index_ = 0;
    MessageFiller filler_;
};

// Builds each message as far as its charset and counts the members it would reach; the
// message's bytes are never made.
class FormPreviewChannel final : public SendChannel {
public:
    explicit FormPreviewChannel(MailForms& forms) : forms_(forms) {}

    DeliveryResult deliver(const OutgoingMessage& m) override
    {
        DeliveryResult result;
        const qsizetype n = m.envelope.size();
        result.outcomes = QList<RowOutcome>(n, RowOutcome::Failed);
        result.reasons = QStringList(n, QString());
        try {
            const MailMessage& message = filler_.fill(m);
            // Only those the SMTP client would not refuse itself get the message.
            qint64 members = 0;
            for (qsizetype i = 0; i < n; ++i) {
                const bool plain = IsPlainMailbox(m.envelope[i]);
                members += plain ? 1 : 0;
                result.outcomes[i] = plain ? RowOutcome::Accepted : RowOutcome::Refused;
            }
            const QString texts[] = {m.fromName, m.toName, m.subject, m.body, m.list.name, m.html};
            if (message.fit() != Iso2022jpFit::Carried) {
                // What the message goes as and which characters make it so: all of them
                // for UTF-8; with the choice off, each kind for what becomes of it.
                const bool utf8 = message.charset() == MailCharset::Utf8;
                bool cp932Rows = false;
                bool noForm = false;
                for (const QString& text : texts) {
                    for (const CharacterBeyond& c : FindCharactersBeyondIso2022jp(text)) {
                        const bool rows = c.fit == Iso2022jpFit::Cp932Rows;
                        cp932Rows = cp932Rows || rows;
                        noForm = noForm || !rows;
                        Collect(text.mid(c.position, c.length),
                                utf8 ? forms_.beyondIso2022jp : rows ? forms_.cp932Rows : forms_.withoutCp932Form);
                    }
                }
                if (utf8)
                    forms_.utf8Members += members;
                if (!utf8 && cp932Rows)
                    forms_.cp932RowsMembers += members;
                if (!utf8 && noForm)
                    forms_.questionMarkMembers += members;
            }
            bool userDefined = false;
            for (const QString& text : texts) {
                const QList<qsizetype> found = FindUserDefinedCharacters(text);
                userDefined = userDefined || !found.isEmpty();
                for (qsizetype p : found)
                    Collect(text.mid(p, 1), forms_.userDefined);
            }
            if (userDefined)
                forms_.userDefinedMembers += members;
        } catch (const Error& e) {
            // The send would fail this message too.
            result.outcomes = QList<RowOutcome>(n, RowOutcome::Failed);
            result.reasons = QStringList(n, e.text());
        }
        return result;
    }
    void close() noexcept override {}

private:
    // Each character once, until there are enough to name.
    static void Collect(const QString& character, QStringList& into)
    {
        if (into.size() < kCharactersNamed && !into.contains(character))
            into << character;
    }

    MessageFiller filler_;
    MailForms& forms_;
};

class NoReporter final : public SendReporter {
public:
    void progress(int) override {}
    void connectionFailed(const QString& text) override { failure = text; }
    void stoppedEarly(const QString& text) override { failure = text; }
    QString failure;
};

// Builds each message it is given, as the send would, and keeps its size.
class MeasuringChannel final : public SendChannel {
public:
    explicit MeasuringChannel(MessageSize& size) : size_(size) {}

    DeliveryResult deliver(const OutgoingMessage& message) override
    {
        DeliveryResult result;
        result.outcomes = QList<RowOutcome>(message.envelope.size(), RowOutcome::Accepted);
        result.reasons = QStringList(message.envelope.size(), QString());
        try {
            size_.messageBytes = filler_.bytes(message).size();
        } catch (const Error& e) {
            size_.problem = e.text();
        }
        size_.htmlBytes = filler_.fill(message).htmlPartSize();
        return result;
    }
    void close() noexcept override {}

private:
    MessageSize& size_;
    MessageFiller filler_;
};


std::unique_ptr<SendChannel> OpenSmtpChannel(const ServerSettings& settings, const SmtpTimeouts& timeouts,
                                             const std::atomic<bool>* stop)
{
    // Checked before sending too; here for a key that went missing since.
    if (const QString problem = PasswordProblem(settings); !problem.isEmpty())
        throw MailError(problem);
    if (settings.popBeforeSmtp) {
        try {
            PopBeforeSmtp(settings, timeouts.replyMs);
        } catch (const Error& e) {
            throw MailError(u"Pop3の接続エラー " + e.text());
        }
    }
    SmtpOptions options = SmtpOptionsFor(settings, timeouts);
    options.stop = stop;
    auto client = std::make_unique<SmtpClient>(options);
    try {
        client->open();
    } catch (const Error& e) {
        throw MailError(u"SMTPの接続エラー " + e.text());
    }
    return std::make_unique<SmtpChannel>(std::move(client));
}

}  // namespace

MailForms PreviewMailForms(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                           const std::optional<IssueHtml>& html, const CancelFlag* cancel)
{
    MailForms forms;
    NoReporter reporter;
    DryRunIssue(
        magIdx, clause, subject, body, html,
        [&]() -> std::unique_ptr<SendChannel> {
            return std::make_unique<FormPreviewChannel>(forms);
        },
        reporter, cancel);
    return forms;
}

MessageSize MeasureMessages(int magIdx, const TargetClause& clause, const QString& subject, const QString& body,
                            const std::optional<IssueHtml>& html, const CancelFlag* cancel)
{
    MessageSize size;
    TargetClause one;
    {
        // Closed before the run: its read-only scope would keep the run from making the
        // store's identity.
        ConditionQuery first(u"select U.UserIdx from MagUser U"_qs, clause, u"limit 1"_qs, cancel);
        first.open();
        if (first.eof())
            return size;
        one.text = u"where U.MagIdx = :measure_mag and U.UserIdx = :measure_member"_qs;
        one.parameters = {{u":measure_mag"_qs, magIdx}, {u":measure_member"_qs, first.query().integer(0)}};
    }
    NoReporter reporter;
    DryRunIssue(
        magIdx, one, subject, body, html,
        [&size]() -> std::unique_ptr<SendChannel> { return std::make_unique<MeasuringChannel>(size); }, reporter,
        cancel);
    if (size.problem.isEmpty() && !reporter.failure.isEmpty())
        size.problem = reporter.failure;
    return size;
}

QString MessageSizeWarning(const MessageSize& size)
{
    if (size.htmlBytes <= kHtmlClipBytes)
        return {};
    return u"注意: HTML パートが "_qs + QString::number((size.htmlBytes + 1023) / 1024) + u" KB あります。"
           + QString::number(kHtmlClipBytes / 1024)
           + u" KB を超える HTML は Gmail などで途中から省略され、末尾の配信停止の案内が見えなくなります。";
}

ChannelFactory SmtpChannelFactory(const SmtpTimeouts& timeouts)
{
    // Read afresh at every connection: the settings may have changed since the window read
    // them. The connections beyond the first take them as the run read them, so that their
    // threads never touch the store.
    auto open = [timeouts](const std::atomic<bool>* stop) -> std::unique_ptr<SendChannel> {
        ServerSettings settings;
        LoadServerSettings(settings);
        return OpenSmtpChannel(settings, timeouts, stop);
    };
    auto spread = [timeouts]() -> ChannelFactory::Spread {
        auto settings = std::make_shared<ServerSettings>();
        LoadServerSettings(*settings);
        return {settings->connections, [settings, timeouts](const std::atomic<bool>* stop) -> std::unique_ptr<SendChannel> {
                    return OpenSmtpChannel(*settings, timeouts, stop);
                }};
    };
    return ChannelFactory(std::move(open), std::move(spread));
}

ChannelFactory DryRunChannelFactory(const QString& folder)
{
    return [folder]() -> std::unique_ptr<SendChannel> {
        return std::make_unique<DryRunChannel>(folder);
    };
}

QString StoredSmtpServerName()
{
    ServerSettings settings;
    LoadServerSettings(settings);
    return settings.smtpServer;
}

QString StoredPasswordProblem()
{
    ServerSettings settings;
    LoadServerSettings(settings);
    return PasswordProblem(settings);
}

}  // namespace yorukana
