#pragma once
// Magazines: the list with member counts, the checks of the magazine
// dialog, adding, editing and deleting. Store work only; the windows show the results.

#include "store/MagazineRecord.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace yorukana {

struct MagazineListRow {
    int magIdx = -1;
    QString name;
    int memberCount = 0;  // every MagUser row of the magazine, paused ones included
};

// What the main window keeps of the current magazine.
struct MagazineFields {
    QStringList fieldNames;  // the seven display names; empty entries when not found
    QString currentSign;     // Sign, empty when NULL
    bool found = false;      // false when no Magzine row has that number
    QStringList sendCaptions;  // SendPageCaptions of the names; empty entries when not found
    bool sendHtml = false;     // "HTML でも送る"
    QString htmlTemplate;      // the template's name; empty for the default one
    bool utf8WhenNeeded = true;  // the magazine's UTF-8 choice (store/MagazineRecord.h)
};

enum class MagazineDialogMode { Add, Edit };

// The dialog's fields, for putting the focus where a check failed.
enum class MagazineField {
    None,  // the duplicate-name refusal leaves the focus where it was
    Name,
    Owner,
    Address,
    Atena,
    Flag1Name,
    Flag2Name,
    Flag3Name,
    Count1Name,
    Count2Name,
    Date1Name,
    Date2Name,
    UnsubscribeUrl,
    HtmlTemplate,
};

struct MagazineProblem {
    QString message;  // the warning's text
    MagazineField field = MagazineField::None;
};

// ---- Reading ----

// Every magazine with a number, in ascending MagIdx order, each with its member count.
std::vector<MagazineListRow> ReadMagazineList();

// True when a Magzine row has this name by the store's equality (ASCII case ignored).
bool MagazineNameExists(const QString& name);

// The current magazine's field names and signature; found is false for a missing row.
MagazineFields LoadMagazineFields(int magIdx);

// The seven captions of the send page's post-send check boxes: flags "をON", counters
// "を加算", dates "を今日の日付", each after its own field's name.
QStringList SendPageCaptions(const QStringList& fieldNames);

// The warning of every command that needs a current magazine: "マガジン名を選択してください。".
QString NoMagazineWarning();

// ---- The dialog ----

// The seven field names a new magazine starts with.
QStringList DefaultFieldNames();

// The position of the first entry equal to sign in the list, -1 for none or NULL.
int SignatureIndex(const QStringList& signatures, const std::optional<QString>& sign);

// The byte limit of a field in CP932 bytes (64, 64, 128, 64, 32 for the field names, 512
// for the unsubscribe URL); 0 for None.
int MagazineFieldByteLimit(MagazineField field);

// The dialog's label of a field ("マガジン名", ..., "カウンタ１", ..., "日付２", "配信停止 URL").
QString MagazineFieldLabel(MagazineField field);

// The checks of OK in their order; the first failure, or nullopt when the record may be
// stored. Empty fields first (spaces count as content), then the byte limits (a field the
// dialog did not cut, as from the command line), then in add mode a duplicate name.
std::optional<MagazineProblem> ValidateMagazine(const MagazineRecord& record, MagazineDialogMode mode);

// Empty text when the unsubscribe URL may be stored: empty, or an http or https URL of
// printable ASCII without spaces, quotes or angle brackets (it goes into a header field as
// it is), "{token}" allowed anywhere. Else the warning.
QString UnsubscribeUrlProblem(const QString& url);

// ---- Writing ----

// Stores a new magazine under a number never given before (store/MagazineData.h), with
// its unsubscribe URL, then gives it the default member list columns. Returns the number.
int InsertMagazine(const MagazineRecord& record);

// Throws MagazineGoneError when the magazine was deleted meanwhile.
void UpdateMagazine(int magIdx, const MagazineRecord& record);

// Deletes the magazine and everything stored for it (store/MagazineData.h: members,
// issues, recipient rows, claims, bounces, suppressed addresses, settings) in one
// transaction, under the job lock: refused with StoreBusyError while a send runs. Its
// number is never given out again. The MemberOrder preference stays.
void DeleteMagazine(int magIdx);

// The question asked before deleting a magazine.
QString DeleteMagazineQuestion(const QString& name);

}  // namespace yorukana
