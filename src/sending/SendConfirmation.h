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

class SendConfirmation {
public:
    // The condition's description heads the question.
    explicit SendConfirmation(const QString& description);

    // The confirmation of an issue about to be recorded: its condition and its post-send
    // changes, named with the magazine's own field names (FieldNames' order).
    static SendConfirmation forIssue(const IssueToRecord& issue, const QStringList& fieldNames);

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

// The check boxes of a resumed send in the window, for the counts of the issue: empty text
// for a choice that would change nothing.
QString IncludeUnknownCaption(const RecipientCounts& counts);
QString IncludeRefusedCaption(const RecipientCounts& counts);

// "送信後: 回数 +1、入会日 = 今日" for the chosen changes in check box order; empty when
// none is chosen. A field without a name is called by its place ("カウンタ１").
QString PostSendChangesLine(const PostSendChoices& choices, const QStringList& fieldNames);

}  // namespace yorukana
