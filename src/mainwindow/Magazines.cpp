/*
 * Lists, loads, checks, stores and deletes magazines, whose main row lives in the Magzine table
 * and whose further settings are written beside it. A record typed in the dialog is meant to pass
 * ValidateMagazine first, because InsertMagazine and UpdateMagazine repeat none of its checks.
 * Both writers fill their statement through BindRecord and then store the unsubscribe URL, the
 * HTML settings and the UTF-8 choice inside one transaction. The seven field names are handled by
 * position throughout: three flags, two counters, two dates.
 */
#include "mainwindow/Magazines.h"

#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "platform/PlainText.h"
#include "sending/HtmlIssue.h"
#include "store/CommonRows.h"
#include "store/MagazineData.h"
#include "store/Preferences.h"
#include "store/Store.h"
#include "store/StoreLock.h"

namespace yorukana {
namespace {

// Fills the placeholders that the insert and the update have in common, so both statements must
// keep these exact names. The number :mag is left to the caller. A null atena becomes an empty
// text here; sign is the one column bound as NULL on purpose.
void BindRecord(Query& q, const MagazineRecord& r)
{
    q.bind(u":name"_qs, r.name);
    q.bind(u":owner"_qs, r.owner);
    q.bind(u":adrs"_qs, r.address);
    q.bind(u":atena"_qs, r.atena.isNull() ? QString(u""_qs) : r.atena);
    // No file chosen is stored as NULL; an empty name is no file either.
    if (r.sign && !r.sign->isEmpty())
        q.bind(u":sign"_qs, *r.sign);
    else
        q.bindNull(u":sign"_qs);
    // Index 0 goes to :n1 and index 6 to :n7. A list shorter than seven is filled up with empty
    // texts, so that no placeholder stays unbound.
    for (int i = 0; i < 7; ++i)
        q.bind(u":n" + QString::number(i + 1), i < r.fieldNames.size() ? r.fieldNames[i] : QString(u""_qs));
    q.bind(u":use"_qs, r.useUserName ? 1 : 0);
}

// The edits of the seven names and the labels their empty-field warnings use.
constexpr MagazineField kNameFields[] = {MagazineField::Flag1Name,  MagazineField::Flag2Name,
                                         MagazineField::Flag3Name,  MagazineField::Count1Name,
                                         MagazineField::Count2Name, MagazineField::Date1Name,
                                         MagazineField::Date2Name};
// Runs parallel to kNameFields: one index picks both the field and its label. The counters are
// called "数字" here but "カウンタ" in MagazineFieldLabel, so the two sets of labels can't be exchanged.
const char16_t* const kEmptyNameLabels[] = {u"フラグ１", u"フラグ２", u"フラグ３", u"数字１",
                                            u"数字２",   u"日付１",   u"日付２"};

QString FieldText(const MagazineRecord& r, MagazineField field)
{
    switch (field) {
    case MagazineField::None: return {};
    case MagazineField::Name: return r.name;
    case MagazineField::Owner: return r.owner;
    case MagazineField::Address: return r.address;
    case MagazineField::Atena: return r.atena;
    case MagazineField::UnsubscribeUrl: return r.unsubscribeUrl;
    case MagazineField::HtmlTemplate: return r.htmlTemplate;
    default: {
        // The seven name fields stand next to each other in the enum, in the order of fieldNames:
        // Count1Name is three after Flag1Name and so reads fieldNames[3]. An enumerator put
        // between them would shift every later name.
        const int i = int(field) - int(MagazineField::Flag1Name);
        return i < r.fieldNames.size() ? r.fieldNames[i] : QString();
    }
    }
}

void WriteUnsubscribeUrl(int magIdx, const QString& url)
{
    // An emptied URL removes the row instead of storing an empty text, so clearing the field in an
    // edit also clears an earlier URL.
    if (url.isEmpty()) {
        DeleteCommonRow(kUnsubscribeUrlRow, magIdx);
        return;
    }
    CommonRow row;
    row.key2 = magIdx;
    row.texts[0] = url;
    WriteCommonRow(kUnsubscribeUrlRow, row);
}

}  // namespace

// ---- Reading ----

std::vector<MagazineListRow> ReadMagazineList()
{
    std::vector<MagazineListRow> rows;
    Query q;
    q.add(u"select M.MagIdx, M.MagName,"_qs);
    // The count is a subquery because a plain join with MagUser would drop magazines without
    // members; here they appear with 0.
    q.add(u"  (select count(*) from MagUser U where U.MagIdx = M.MagIdx) as Members"_qs);
    q.add(u"from Magzine M where M.MagIdx is not null order by M.MagIdx"_qs);
    for (q.open(); !q.eof(); q.next())
        rows.push_back({int(q.integer(0)), q.text(1), int(q.integer(2))});
    return rows;
}

bool MagazineNameExists(const QString& name)
{
    Query q;
    q.add(u"select count(*) from Magzine where MagName = :name"_qs);
    q.bind(u":name"_qs, name);
    q.open();
    return q.integer(0) > 0;
}

MagazineFields LoadMagazineFields(int magIdx)
{
    MagazineFields fields;
    const std::optional<MagazineRecord> record = ReadMagazine(magIdx);
    // Without a row both lists still get seven entries, so readers can index them. The captions
    // are left blank instead of being made by SendPageCaptions, which would turn an empty name
    // into a bare "をON".
    if (!record) {
        for (int i = 0; i < 7; ++i) {
            fields.fieldNames << QString();
            fields.sendCaptions << QString();
        }
        return fields;
    }
    fields.found = true;
    fields.fieldNames = record->fieldNames;
    fields.sendCaptions = SendPageCaptions(fields.fieldNames);
    fields.currentSign = record->sign.value_or(QString());
    fields.sendHtml = record->sendHtml;
    fields.htmlTemplate = record->htmlTemplate;
    fields.utf8WhenNeeded = record->utf8WhenNeeded;
    return fields;
}

QStringList SendPageCaptions(const QStringList& fieldNames)
{
    // Matched to the names by position: a fourth field named "回数" becomes "回数を加算".
    static const char16_t* const endings[] = {u"をON",  u"をON",         u"をON",        u"を加算",
                                              u"を加算", u"を今日の日付", u"を今日の日付"};
    QStringList captions;
    for (int i = 0; i < 7; ++i)
        captions << (i < fieldNames.size() ? fieldNames[i] : QString()) + QString::fromUtf16(endings[i]);
    return captions;
}

QString NoMagazineWarning()
{
    return u"マガジン名を選択してください。"_qs;
}

// ---- The dialog ----

QStringList DefaultFieldNames()
{
    // The fifth is written with an ASCII "2", unlike its check label "数字２".
    return {u"フラグ１"_qs, u"フラグ２"_qs, u"フラグ３"_qs, u"数字１"_qs, u"数字2"_qs, u"日付１"_qs, u"日付２"_qs};
}

int SignatureIndex(const QStringList& signatures, const std::optional<QString>& sign)
{
    if (!sign)
        return -1;
    return int(signatures.indexOf(*sign));
}

// Full-width characters take two bytes in CP932, so a limit of 64 holds 32 of them and the default
// of 32 holds 16. The 0 of HtmlTemplate is not a limit to enforce: the length check in
// ValidateMagazine stops before that field.
int MagazineFieldByteLimit(MagazineField field)
{
    switch (field) {
    case MagazineField::None: return 0;
    case MagazineField::Name: return 64;
    case MagazineField::Owner: return 64;
    case MagazineField::Address: return 128;
    case MagazineField::Atena: return 64;
    case MagazineField::UnsubscribeUrl: return 512;
    case MagazineField::HtmlTemplate: return 0;
    default: return 32;
    }
}

QString MagazineFieldLabel(MagazineField field)
{
    switch (field) {
    case MagazineField::None: return {};
    case MagazineField::Name: return u"マガジン名"_qs;
    case MagazineField::Owner: return u"発行者名"_qs;
    case MagazineField::Address: return u"メールアドレス"_qs;
    case MagazineField::Atena: return u"メール宛名"_qs;
    case MagazineField::Flag1Name: return u"フラグ１"_qs;
    case MagazineField::Flag2Name: return u"フラグ２"_qs;
    case MagazineField::Flag3Name: return u"フラグ３"_qs;
    case MagazineField::Count1Name: return u"カウンタ１"_qs;
    case MagazineField::Count2Name: return u"カウンタ２"_qs;
    case MagazineField::Date1Name: return u"日付１"_qs;
    case MagazineField::Date2Name: return u"日付２"_qs;
    case MagazineField::UnsubscribeUrl: return u"配信停止 URL"_qs;
    case MagazineField::HtmlTemplate: return u"HTML テンプレート"_qs;
    }
    return {};
}

QString UnsubscribeUrlProblem(const QString& url)
{
    if (url.isEmpty())
        return {};
    bool plain = url.startsWith(u"https://"_qs, Qt::CaseInsensitive) || url.startsWith(u"http://"_qs, Qt::CaseInsensitive);
    // The bounds shut out the space (0x20), control characters, DEL (0x7F) and everything beyond
    // ASCII, while the braces of "{token}" (0x7B and 0x7D) lie inside them. One bad character
    // keeps plain false for the rest of the loop.
    for (QChar c : url)
        plain = plain && c.unicode() > 0x20 && c.unicode() < 0x7F && c != u'<' && c != u'>' && c != u'"';
    if (!plain)
        return u"配信停止 URL は http:// か https:// で始め、空白・全角文字・< > \" を含めずに入力してください"
               u"（全角文字は %XX の形で書きます。{token} はメンバーごとのトークンに置き換わります）。"_qs;
    return {};
}

std::optional<MagazineProblem> ValidateMagazine(const MagazineRecord& record, MagazineDialogMode mode)
{
    if (record.name.isEmpty())
        return MagazineProblem{u"マガジン名が未入力です。"_qs, MagazineField::Name};
    if (record.owner.isEmpty())
        return MagazineProblem{u"発行者名が未入力です。"_qs, MagazineField::Owner};
    if (record.address.isEmpty())
        return MagazineProblem{u"メールアドレスが未入力です。"_qs, MagazineField::Address};
    for (int i = 0; i < 7; ++i)
        if (FieldText(record, kNameFields[i]).isEmpty())
            return MagazineProblem{QString::fromUtf16(kEmptyNameLabels[i]) + u"名称が未入力です。", kNameFields[i]};

    // The sender and the addressee name go into every message's header lines.
    for (MagazineField field : {MagazineField::Owner, MagazineField::Address, MagazineField::Atena})
        if (HasControlCharacter(FieldText(record, field)))
            return MagazineProblem{field == MagazineField::Address
                                       ? u"メールアドレスが間違っています。確認してください。"_qs
                                       : MagazineFieldLabel(field) + u"に改行やタブなどの制御文字は使えません。",
                                   field};

    // Walks the enum by number, from the entry after None up to UnsubscribeUrl, so a field's place
    // in the enum decides whether its length is checked. A name of 32 kanji is 64 bytes and
    // passes; 33 make 66 and are refused.
    for (int f = int(MagazineField::Name); f <= int(MagazineField::UnsubscribeUrl); ++f) {
        const auto field = MagazineField(f);
        const int limit = MagazineFieldByteLimit(field);
        if (Cp932Length(FieldText(record, field)) > limit)
            return MagazineProblem{MagazineFieldLabel(field) + u"は" + QString::number(limit) +
                                       u"バイト以内で入力してください。",
                                   field};
    }

    if (const QString problem = UnsubscribeUrlProblem(record.unsubscribeUrl); !problem.isEmpty())
        return MagazineProblem{problem, MagazineField::UnsubscribeUrl};

    // The template is looked for now: a send would otherwise find it missing.
    if (!record.htmlTemplate.isEmpty()) {
        try {
            // The returned text is dropped; the call matters only for the Error it throws, whose
            // text becomes the warning.
            CurrentIssueHtml(record.htmlTemplate);
        } catch (const Error& e) {
            return MagazineProblem{e.text(), MagazineField::HtmlTemplate};
        }
    }

    // Skipped when editing, where an unchanged name would match the magazine's own row.
    if (mode == MagazineDialogMode::Add && MagazineNameExists(record.name))
        return MagazineProblem{u"同じ名前のマガジン名がすでに存在します。"_qs, MagazineField::None};
    return std::nullopt;
}

// ---- Writing ----

int InsertMagazine(const MagazineRecord& record)
{
    Transaction t;
    // The number is taken and recorded in the same transaction as the row that uses it.
    const int magIdx = NextMagIdx();
    Query q;
    q.add(u"insert into Magzine (MagIdx, MagName, Owner, Adrs, Atena, Sign, Flg1Name, Flg2Name, Flg3Name,"_qs);
    q.add(u"  Count1Name, Count2Name, UserDate1Name, UserDate2Name, UseUserName)"_qs);
    q.add(u"values (:mag, :name, :owner, :adrs, :atena, :sign, :n1, :n2, :n3, :n4, :n5, :n6, :n7, :use)"_qs);
    q.bind(u":mag"_qs, magIdx);
    BindRecord(q, record);
    q.execute();
    RecordMagazineNumber(magIdx);
    WriteUnsubscribeUrl(magIdx, record.unsubscribeUrl);
    WriteMagazineHtml(magIdx, record);
    WriteUtf8WhenNeeded(magIdx, record.utf8WhenNeeded);
    t.commit();
    // Comes after the commit, so a failed insert leaves no column preference behind.
    Preferences().setText(MemberOrderName(magIdx), QString::fromLatin1(kDefaultMemberOrder));
    return magIdx;
}

void UpdateMagazine(int magIdx, const MagazineRecord& record)
{
    Transaction t;
    // An update whose where clause matches no row is no error in SQL. Without this check, the
    // writes below would store settings for a magazine that is gone.
    RequireMagazineRow(magIdx);
    Query q;
    q.add(u"update Magzine set MagName = :name, Owner = :owner, Adrs = :adrs, Atena = :atena, Sign = :sign,"_qs);
    q.add(u"  Flg1Name = :n1, Flg2Name = :n2, Flg3Name = :n3, Count1Name = :n4, Count2Name = :n5,"_qs);
    q.add(u"  UserDate1Name = :n6, UserDate2Name = :n7, UseUserName = :use"_qs);
    q.add(u"where MagIdx = :mag"_qs);
    q.bind(u":mag"_qs, magIdx);
    BindRecord(q, record);
    q.execute();
    WriteUnsubscribeUrl(magIdx, record.unsubscribeUrl);
    WriteMagazineHtml(magIdx, record);
    WriteUtf8WhenNeeded(magIdx, record.utf8WhenNeeded);
    t.commit();
}

void DeleteMagazine(int magIdx)
{
    // A send reads the magazine's rows batch by batch: it must not find them gone.
    const StoreJobLock rewrite(StoreJobLock::Use::Rewrite);
    // Declared after the lock, so it is destroyed before it: the lock is still held when the
    // transaction ends, by commit or by an exception.
    Transaction t;
    DeleteMagazineRows(magIdx);
    t.commit();
}

QString DeleteMagazineQuestion(const QString& name)
{
    return u"「" + name + u"」を削除します。よろしいですか？";
}

}  // namespace yorukana
