#pragma once
// The question asked before an issue is recorded and sent, the same in the window and on
// the command line. It names the condition, then each thing the send will do besides
// sending (the post-send changes first), then asks. The post-send choices stay ticked
// when another magazine becomes current, so a send never changes members unannounced.
// Whatever else a publisher must know before a send gets a line here too.

#include "sending/IssueRecord.h"
#include "sending/RecipientOutcomes.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace yorukana {

// What the messages of a send carry beyond plain ISO-2022-JP, counted in members who get
// them (PreviewMailForms, sending/SendChannels.h). Each list holds the first characters
// of its kind, each once.
struct MailForms {
    qint64 utf8Members = 0;         // their message goes as UTF-8
    QStringList beyondIso2022jp;    // what made it so: characters ISO-2022-JP does not carry
    // With the magazine's UTF-8 choice off:
    qint64 cp932RowsMembers = 0;    // their message has 機種依存文字 in CP932's rows
    QStringList cp932Rows;          // those characters
    qint64 questionMarkMembers = 0; // their message has "?" for characters CP932 has no form for
    QStringList withoutCp932Form;   // those characters
    qint64 userDefinedMembers = 0;  // their message has user-defined characters, sent as 〓
    QStringList userDefined;        // those characters
};

// How many characters a line of the confirmation names.
inline constexpr int kCharactersNamed = 5;

class SendConfirmation {
public:
    // The condition's description heads the question.
    explicit SendConfirmation(const QString& description);

    // The confirmation of an issue about to be recorded: its condition, its post-send
    // changes, named with the magazine's own field names (FieldNames' order), its HTML
    // part's template with what the template's footer lacks, what LawfulTextLines says of
    // its body and magazine, a word on blanks around the subject (which mail does not
    // carry), once, Utf8ChoiceNotice, and WithoutConsentLine for the members it selects.
    static SendConfirmation forIssue(const IssueToRecord& issue, const QStringList& fieldNames);
    // The same, followed by what MailFormLines says of the messages.
    static SendConfirmation forIssue(const IssueToRecord& issue, const QStringList& fieldNames,
                                     const MailForms& forms);

    // The confirmation of a resumed send: the issue, where its recipients stand, who is
    // left out, and, when the choice is made already (the command line), how many it goes
    // to. The window asks the choice with check boxes under the question instead.
    static SendConfirmation forResume(const ResumeIssue& issue, const std::optional<ResumeChoice>& choice);

    // A line after those already there; empty text adds nothing.
    void addLine(const QString& line);

    // The description and the added lines, in order.
    const QStringList& lines() const { return lines_; }

    // The lines, then "上記の条件でメールを送信します。よろしいですか？", each on a line of
    // its own (CR LF between).
    QString question() const;

private:
    QStringList lines_;
};

// A line for each way the messages differ from plain ISO-2022-JP: how many members get
// UTF-8 and for which characters; while the magazine's choice is off, how many get
// 機種依存文字 some readers cannot read or "?", for which characters, and where the choice
// is; how many get 〓 for user-defined characters. None when every message is plain
// ISO-2022-JP.
QStringList MailFormLines(const MailForms& forms);

// The caption of the magazine's UTF-8 choice, the same in the dialog, the command line and
// the messages that name it.
QString Utf8ChoiceCaption();

// What the first send of a magazine made before the UTF-8 choice was a magazine's says,
// once: that its mail with 機種依存文字 now goes as UTF-8, and where to change that.
// Empty when the magazine has a choice of its own already, or has it off (nothing changed).
QString Utf8ChoiceNotice(int magIdx);
// Keeps the magazine's present choice as its own, so the notice is not given again: when
// the send that said it goes ahead.
void KeepUtf8Choice(int magIdx);
// The check boxes of a resumed send in the window, for the counts of the issue: empty text
// for a choice that would change nothing.
QString IncludeUnknownCaption(const RecipientCounts& counts);
QString IncludeRefusedCaption(const RecipientCounts& counts);

// A warning for each thing the law on commercial mail asks every message to carry that
// the body does not: a way to stop (neither "[unsubscribe]" nor the magazine's address),
// the sender's name (the magazine's owner). None when both are there. The publisher may
// still go on.
QStringList LawfulTextLines(const QString& body, const QString& owner, const QString& address);

// The warning of a send to members whose consent record names no way they agreed but
// "不明" ("同意の記録がないメンバー: 120 人"); empty text for none. The law on commercial mail
// asks the publisher to keep a record of each member's agreement.
QString WithoutConsentLine(qint64 members);

// "送信後: 回数 +1、入会日 = 今日" for the chosen changes in check box order; empty when
// none is chosen. A field without a name is called by its place ("カウンタ１").
QString PostSendChangesLine(const PostSendChoices& choices, const QStringList& fieldNames);

}  // namespace yorukana
