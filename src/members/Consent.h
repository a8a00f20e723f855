#pragma once
// Reading the consent record (store/ConsentRecord.h) for the publisher and for the law:
// a member's events for the member dialog, a magazine's whole record for the export,
// the prune of members who left long enough ago, and the record a sign-up by mail leaves.
// Also the words the import offers for how a file's members agreed.

#include "store/ConsentRecord.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace yorukana {

// The answers the window's import offers for "同意の取得方法", "不明" last.
QStringList CommonConsentMethods();

// Empty text when the words may be recorded as how members agreed; else the refusal: no
// words (the window asks for them; "不明" is an answer), a control character, or more
// than kConsentMethodLimit characters.
inline constexpr qsizetype kConsentMethodLimit = 256;
QString ConsentMethodProblem(const QString& method);

// The same for the publisher's note of a member added by hand, which may be empty.
QString ConsentNoteProblem(const QString& note);

// The event as the dialog and the export name it ("メンバー追加", "インポートで追加", ...).
QString ConsentEventText(int event);

// One event of the record, or, for a member with none (event 0), the member alone.
struct ConsentEntry {
    int userIdx = 0;
    QString name;     // the member's name now; empty for one who left
    QString address;  // the member's address when the event happened
    QString time;     // "yyyy/MM/dd HH:mm:ss"; empty for a member without a record
    int event = 0;    // a ConsentEvent, 0 for none
    ConsentDetail detail;
    bool memberExists = true;
};

// The member's events, oldest first.
QList<ConsentEntry> MemberConsentEvents(int magIdx, int userIdx);

// The magazine's whole record, by member number and then time: the events of every member
// it has or had (those deleted, and those of a deleted magazine, among them), and a line
// for a member with no event at all. With onlyMember, that member's alone.
void ForEachConsentEntry(int magIdx, std::optional<int> onlyMember, const std::function<void(const ConsentEntry&)>& visit);

// True when the record holds events of the magazine (it may be one that was deleted).
bool HasConsentRecord(int magIdx);

// The members of the magazine (paused ones included) whose record holds no way they
// agreed other than "不明".
qint64 CountMembersWithoutConsent(int magIdx);

// What a prune removed and kept.
struct ConsentPruneOutcome {
    int members = 0;        // members whose records were removed
    int events = 0;         // rows removed
    int keptForMonth = 0;   // members who left before the date but within the month the law asks for
};

// Removes the records of members who left (the member exists no more, and their last
// event is one of leaving) before `before`, over every magazine, in one transaction. The
// law asks for a record until a month after the last mail on it, and none went out after
// the member left: a member who left within the month before `today` is kept whatever
// the date. A member who is gone without an event of leaving is kept too.
ConsentPruneOutcome PruneConsentRecords(const QDate& before, const QDate& today = QDate::currentDate());

// The question before a prune, and the line that says what it did.
QString PruneConsentQuestion(const QDate& before);
QString PruneConsentDoneLine(const ConsentPruneOutcome& outcome);

// What a sign-up by mail leaves for the record: the request's and the confirmation's
// Message-IDs, and the text the confirmation showed the member.
struct SignUpEvidence {
    QString requestMessageId;
    QString confirmationMessageId;
    QString shownText;
};

// "メールで申し込み、確認メールで同意"
QString SignUpConsentMethod();

// The event of a member who signed up by mail and confirmed; the caller has stored the
// member (in the same transaction, or just before).
void RecordSignUpByMail(int magIdx, int userIdx, const SignUpEvidence& evidence);

}  // namespace yorukana
