#pragma once
// The question asked before an issue is recorded and sent, the same in the window and on
// the command line. It names the condition, then each thing the send will do besides
// sending (the post-send changes first), then asks. The post-send choices stay ticked
// when another magazine becomes current, so a send never changes members unannounced.
// Whatever else a publisher must know before a send gets a line here too.

#include "sending/IssueRecord.h"

#include <QString>
#include <QStringList>

namespace yorukana {

class SendConfirmation {
public:
    // The condition's description heads the question.
    explicit SendConfirmation(const QString& description);

    // The confirmation of an issue about to be recorded: its condition and its post-send
    // changes, named with the magazine's own field names (FieldNames' order).
    static SendConfirmation forIssue(const IssueToRecord& issue, const QStringList& fieldNames);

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

// "送信後: 回数 +1、入会日 = 今日" for the chosen changes in check box order; empty when
// none is chosen. A field without a name is called by its place ("カウンタ１").
QString PostSendChangesLine(const PostSendChoices& choices, const QStringList& fieldNames);

}  // namespace yorukana
