#pragma once
// One magazine's row of Magzine as the store holds it, read by number or by name. Below
// every layer that shows or exports a magazine: the windows, the CSV export and the
// command line read it the same way.

#include <QString>
#include <QStringList>

#include <optional>

namespace yorukana {

// One row of Magzine apart from its number, with the magazine's settings kept beside it.
struct MagazineRecord {
    QString name;                 // MagName
    QString owner;                // Owner (発行者名)
    QString address;              // Adrs
    QString atena;                // Atena (メール宛名), may be empty
    std::optional<QString> sign;  // Sign: the signature file name with ".txt"; nullopt is NULL
    QStringList fieldNames;       // Flg1Name..Flg3Name, Count1Name, Count2Name, UserDate1Name,
                                  // UserDate2Name: always seven entries, NULL read as empty
    bool useUserName = false;     // UseUserName (個別に送信)
    QString unsubscribeUrl;       // 配信停止 URL, "{token}" standing for the member's token; empty for none
                                  // (a CommonTBL row, store/CommonRows.h)
    // "ISO-2022-JP で読めない文字（機種依存文字など）を含むメールは UTF-8 で送る": a message
    // whose text ISO-2022-JP does not carry for every reader goes as UTF-8 (mail/MailMessage.h).
    // A CommonTBL row of its own (kMagazineUtf8Row); without one, DefaultUtf8WhenNeeded().
    bool utf8WhenNeeded = true;
    // "HTML でも送る": an issue goes as text and HTML unless the send says otherwise, its
    // HTML part made with the template of this name (compose/HtmlTemplates.h); empty for
    // the default template. A CommonTBL row of its own (kMagazineHtmlRow).
    bool sendHtml = false;
    QString htmlTemplate;
};

// Stores the magazine's HTML choice and template (the record's sendHtml and htmlTemplate),
// in one statement; the caller's transaction holds it with the magazine's row.
void WriteMagazineHtml(int magIdx, const MagazineRecord& record);

struct StoredMagazine {
    int magIdx = -1;
    MagazineRecord record;
};

std::optional<MagazineRecord> ReadMagazine(int magIdx);

// ---- The UTF-8 choice ----
// Each magazine keeps its own. Magazines made before it was a magazine's have no row and
// take the store's default, which is also what a new magazine starts with: on, unless the
// publisher turned it off (`server set --utf8 off`, or before as a server setting).

bool DefaultUtf8WhenNeeded();

// The magazine's choice, or the default when it has none of its own.
bool ReadUtf8WhenNeeded(int magIdx);

// Whether the magazine has a choice of its own; false for one made before there was one.
bool HasOwnUtf8Choice(int magIdx);

// Stores the magazine's own choice, in one statement.
void WriteUtf8WhenNeeded(int magIdx, bool on);

// The choice of every magazine and the default for those added later, in one transaction.
// Returns how many magazines there are.
int WriteUtf8WhenNeededForAll(bool on);

// The first row the store returns whose MagName equals name (ASCII case ignored), as the
// edit dialog loads it; nullopt when there is none.
std::optional<StoredMagazine> ReadMagazineByName(const QString& name);

}  // namespace yorukana
