/*
 * Turns what a send is about to do into Japanese text lines and joins them into one yes/no
 * question. The two ways in, for a new issue and for a resumed one, start a list with a heading
 * and append lines in reading order. Helpers that find nothing to say return an empty string or an
 * empty list, which leaves no trace in the question. Building the text reads the store but does
 * not write to it; KeepUtf8Choice is the one function here that writes.
 */
#include "sending/SendConfirmation.h"

#include "compose/HtmlTemplates.h"
#include "mail/jconvert.h"
#include "sending/Unsubscribe.h"
#include "store/MagazineRecord.h"

namespace yorukana {

// The description goes into the list directly, not through addLine, so it is the first line even
// when it is empty.
SendConfirmation::SendConfirmation(const QString& description) : lines_{description} {}

SendConfirmation SendConfirmation::forIssue(const IssueToRecord& issue, const QStringList& fieldNames)
{
    SendConfirmation confirmation(issue.target.description);
    confirmation.addLine(PostSendChangesLine(issue.choices, fieldNames));
    if (issue.html) {
        confirmation.addLine(u"テキストと HTML の両方で送ります（HTML テンプレート: "_qs + issue.html->templateName + u"）。");
        for (const QString& line : HtmlTemplateLawLines(issue.html->templateName, issue.html->templateText))
            confirmation.addLine(line);
    }
    // An issue without a positive magazine number, or whose record cannot be found, gets no lines
    // on the law, since there is no owner or address to look for.
    if (issue.magIdx > 0)
        if (const std::optional<MagazineRecord> magazine = ReadMagazine(issue.magIdx))
            for (const QString& line : LawfulTextLines(issue.body, magazine->owner, magazine->address))
                confirmation.addLine(line);
    if (SubjectEdgeBlanks(issue.subject))
        confirmation.addLine(u"件名の先頭と末尾の空白は送りません（メールの件名では表示されないため）。"_qs);
    // Asking only reads the choice, so building the question again, or declining it, keeps the
    // notice for next time.
    if (issue.magIdx > 0)
        confirmation.addLine(Utf8ChoiceNotice(issue.magIdx));
    // The count needs a condition to run on; with empty clause text the line is left out.
    if (issue.magIdx > 0 && !issue.target.clause.text.isEmpty())
        confirmation.addLine(WithoutConsentLine(CountTargetsWithoutConsent(issue.target.clause)));
    return confirmation;
}

SendConfirmation SendConfirmation::forIssue(const IssueToRecord& issue, const QStringList& fieldNames,
                                            const MailForms& forms)
{
    // Picks the two-argument overload above, so the lines on characters follow everything said
    // there.
    SendConfirmation confirmation = forIssue(issue, fieldNames);
    for (const QString& line : MailFormLines(forms))
        confirmation.addLine(line);
    return confirmation;
}

namespace {

QString People(qint64 n)
{
    return QString::number(n) + u" 人";
}

}  // namespace

SendConfirmation SendConfirmation::forResume(const ResumeIssue& issue, const std::optional<ResumeChoice>& choice)
{
    const RecipientCounts& c = issue.counts;
    SendConfirmation confirmation(u"発行番号 "_qs + QString::number(issue.magCnt) + u"「" + issue.title
                                  + u"」の未送信分を送信します。");
    // The rest get the parts the first members got.
    if (const std::optional<IssueHtml> html = ReadIssueHtml(issue.magIdx, issue.magCnt))
        confirmation.addLine(u"記録どおり、テキストと HTML の両方で送ります（HTML テンプレート: "_qs + html->templateName + u"）。");
    // Paused members are not in this tally; they get their own line below.
    confirmation.addLine(u"未送信 "_qs + People(c.untried) + u"、前回失敗 " + People(c.failed) + u"、結果不明 "
                         + People(c.unknown) + u"、拒否 " + People(c.refused) + u"（受付済み " + People(c.accepted)
                         + u"）");
    if (choice) {
        // With 3 unknown and includeUnknown off, the line says those 3 are left out; with it on,
        // nothing is said here and they show only in the tally above.
        if (c.unknown > 0 && !choice->includeUnknown)
            confirmation.addLine(u"結果不明の "_qs + People(c.unknown)
                                 + u"には送りません（送信済みかもしれません。含めると二通届くことがあります）。");
        if (c.refused > 0 && !choice->includeRefused)
            confirmation.addLine(u"拒否された "_qs + People(c.refused) + u"には送りません。");
    }
    if (c.paused > 0)
        confirmation.addLine(u"休止中の "_qs + People(c.paused) + u"には送りません。");
    if (choice)
        confirmation.addLine(u"送信先: "_qs + People(ResumeCount(c, *choice)));
    return confirmation;
}

QStringList LawfulTextLines(const QString& body, const QString& owner, const QString& address)
{
    QStringList lines;
    // The empty address is tested first because contains() finds an empty string in any text,
    // which would silence the warning. The address is matched without regard to case, the
    // placeholder and the owner's name exactly.
    if (!body.contains(kUnsubscribePlaceholder) && (address.isEmpty() || !body.contains(address, Qt::CaseInsensitive)))
        lines << u"注意: 本文に配信停止の方法がありません（「配信停止の案内」の [unsubscribe] も、マガジンのメールアドレス "_qs
                + address + u" も書かれていません）。特定電子メール法では、受信拒否の連絡先を本文に書く必要があります。";
    if (!owner.isEmpty() && !body.contains(owner))
        lines << u"注意: 本文に発行者名「"_qs + owner
                + u"」が書かれていません。特定電子メール法では、送信者の氏名または名称を本文に書く必要があります。";
    return lines;
}

QString WithoutConsentLine(qint64 members)
{
    return members > 0 ? u"同意の記録がないメンバー: "_qs + People(members) : QString();
}

QString IncludeUnknownCaption(const RecipientCounts& counts)
{
    return counts.unknown > 0 ? u"結果不明の "_qs + People(counts.unknown) + u"にも送る（二通届くことがあります）"
                              : QString();
}

QString IncludeRefusedCaption(const RecipientCounts& counts)
{
    return counts.refused > 0 ? u"拒否された "_qs + People(counts.refused) + u"にも送る" : QString();
}

// Dropping empty text here lets callers pass a helper's result straight in without testing it.
void SendConfirmation::addLine(const QString& line)
{
    if (!line.isEmpty())
        lines_ << line;
}

QString SendConfirmation::question() const
{
    return lines_.join(u"\r\n") + u"\r\n上記の条件でメールを送信します。よろしいですか？";
}

QString PostSendChangesLine(const PostSendChoices& choices, const QStringList& fieldNames)
{
    // Both tables are indexed by the position in PostSendChoices, so a choice added or moved there
    // must be matched in each. Index 3 is a counter: named "回数" it reads "回数 +1", unnamed "カウンタ１
    // +1".
    static const char16_t* const places[] = {u"フラグ１", u"フラグ２", u"フラグ３", u"カウンタ１",
                                             u"カウンタ２", u"日付１", u"日付２"};
    static const char16_t* const changes[] = {u" = ON", u" = ON", u" = ON", u" +1", u" +1", u" = 今日", u" = 今日"};
    QStringList parts;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (!choices[i])
            continue;
        // value() gives an empty string past the end of a short list, so missing names fall back
        // to the place name as blank ones do.
        QString name = fieldNames.value(qsizetype(i));
        if (name.isEmpty())
            name = QString::fromUtf16(places[i]);
        parts << name + QString::fromUtf16(changes[i]);
    }
    return parts.isEmpty() ? QString() : u"送信後: " + parts.join(u'、');
}

namespace {

QString Named(const QStringList& characters)
{
    return u"（"_qs + characters.join(u'、') + u"）"_qs;
}

}  // namespace

QStringList MailFormLines(const MailForms& forms)
{
    QStringList lines;
    if (forms.utf8Members > 0)
        lines << u"ISO-2022-JP で読めない文字"_qs + Named(forms.beyondIso2022jp) + u"を含むため、"_qs
                + People(forms.utf8Members)
                + u"には UTF-8 で送信します（ISO-2022-JP で送るには、その文字を書き換えてください。① は (1) になど）。"_qs;
    if (forms.cp932RowsMembers > 0)
        lines << u"機種依存文字"_qs + Named(forms.cp932Rows) + u"を ISO-2022-JP のまま送ります（"_qs
                + People(forms.cp932RowsMembers) + u"）。読者のメールソフトによっては読めません。"_qs;
    if (forms.questionMarkMembers > 0)
        lines << u"CP932 にない文字"_qs + Named(forms.withoutCp932Form) + u"は「?」になります（"_qs
                + People(forms.questionMarkMembers) + u"）。"_qs;
    // One message can count under both kinds above, yet the remedy is the same, so it is given
    // once after them.
    if (forms.cp932RowsMembers > 0 || forms.questionMarkMembers > 0)
        lines << u"UTF-8 で送るには、マガジンの設定で「"_qs + Utf8ChoiceCaption() + u"」を選んでください。"_qs;
    if (forms.userDefinedMembers > 0)
        lines << u"外字（ユーザー定義文字）"_qs + Named(forms.userDefined) + u"は受信者に表示できないため「〓」になります（"_qs
                + People(forms.userDefinedMembers) + u"）。"_qs;
    return lines;
}

QString Utf8ChoiceCaption()
{
    return u"ISO-2022-JP で読めない文字（機種依存文字など）を含むメールは UTF-8 で送る"_qs;
}

QString Utf8ChoiceNotice(int magIdx)
{
    // Both conditions must hold for the notice: no choice of the magazine's own, and a choice that
    // reads as on.
    if (HasOwnUtf8Choice(magIdx) || !ReadUtf8WhenNeeded(magIdx))
        return {};
    return u"お知らせ: 機種依存文字（①、㈱、Ⅰ、髙、﨑 など）は、ISO-2022-JP のままでは多くのメールソフトで読めないため、"
           u"それを含むメールは UTF-8 で送るようになりました。ISO-2022-JP のまま送るには、マガジンの設定で「"_qs
        + Utf8ChoiceCaption() + u"」を外してください（このお知らせは一度だけです）。"_qs;
}

void KeepUtf8Choice(int magIdx)
{
    // Writes back the value just read, so the charset of later mail stays as it was. A choice
    // already made is left alone. Calling this before the question is built would lose the notice.
    if (!HasOwnUtf8Choice(magIdx))
        WriteUtf8WhenNeeded(magIdx, ReadUtf8WhenNeeded(magIdx));
}

}  // namespace yorukana
