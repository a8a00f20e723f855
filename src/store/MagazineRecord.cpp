/*
 * Builds a MagazineRecord from a Magzine row and the CommonTBL rows kept beside it, and writes the
 * HTML and UTF-8 settings back to CommonTBL. The lookups by number and by name end in the same row
 * reader, so both fill the record alike. A missing CommonTBL row has a meaning of its own: no
 * HTML, or the store-wide UTF-8 default. Setting the choice for all replaces that inheritance with
 * an explicit row per magazine.
 */
#include "store/MagazineRecord.h"

#include "store/CommonRows.h"
#include "store/Store.h"

namespace yorukana {
namespace {

const char16_t* const kNameColumns[] = {u"Flg1Name",   u"Flg2Name",      u"Flg3Name",     u"Count1Name",
                                        u"Count2Name", u"UserDate1Name", u"UserDate2Name"};

// Needs a query already standing on a row of `select *`: columns are fetched by name, and the
// row's own MagIdx leads to the CommonTBL settings.
MagazineRecord RecordFromQuery(const Query& q)
{
    MagazineRecord r;
    r.name = q.text(u"MagName"_qs);
    r.owner = q.text(u"Owner"_qs);
    r.address = q.text(u"Adrs"_qs);
    r.atena = q.text(u"Atena"_qs);
    // NULL stays nullopt, so it remains distinct from a Sign that holds an empty text.
    if (!q.isNull(u"Sign"_qs))
        r.sign = q.text(u"Sign"_qs);
    for (const char16_t* column : kNameColumns)
        r.fieldNames << q.text(QString::fromUtf16(column));
    r.useUserName = q.integer(u"UseUserName"_qs) == 1;
    const int magIdx = int(q.integer(u"MagIdx"_qs));
    if (const std::optional<CommonRow> url = ReadCommonRow(kUnsubscribeUrlRow, magIdx))
        r.unsubscribeUrl = url->texts[0];
    r.utf8WhenNeeded = ReadUtf8WhenNeeded(magIdx);
    if (const std::optional<CommonRow> html = ReadCommonRow(kMagazineHtmlRow, magIdx)) {
        r.sendHtml = html->numbers[0] == 1;
        r.htmlTemplate = html->texts[0];
    }
    return r;
}

}  // namespace

void WriteMagazineHtml(int magIdx, const MagazineRecord& record)
{
    // A magazine that never chose keeps no row: it reads as text alone.
    if (!record.sendHtml && record.htmlTemplate.isEmpty()) {
        // Without the delete, a choice made earlier would still be read after it was cleared. A
        // template with HTML off does not come here and keeps its row.
        DeleteCommonRow(kMagazineHtmlRow, magIdx);
        return;
    }
    CommonRow row;
    row.key2 = magIdx;
    row.numbers[0] = record.sendHtml ? 1 : 0;
    if (!record.htmlTemplate.isEmpty())
        row.texts[0] = record.htmlTemplate;
    WriteCommonRow(kMagazineHtmlRow, row);
}

std::optional<StoredMagazine> ReadMagazineByName(const QString& name)
{
    Query q;
    q.add(u"select * from Magzine where MagName = :name"_qs);
    q.bind(u":name"_qs, name);
    q.open();
    if (q.eof())
        return std::nullopt;
    return StoredMagazine{int(q.integer(u"MagIdx"_qs)), RecordFromQuery(q)};
}

std::optional<MagazineRecord> ReadMagazine(int magIdx)
{
    Query q;
    q.add(u"select * from Magzine where MagIdx = :mag"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.open();
    if (q.eof())
        return std::nullopt;
    return RecordFromQuery(q);
}

bool DefaultUtf8WhenNeeded()
{
    // Stores written before the choice existed have no row: they get on.
    const std::optional<CommonRow> row = ReadCommonRow(kMailCharsetKey, 0);
    return !row || row->numbers[0] != 0;
}

bool ReadUtf8WhenNeeded(int magIdx)
{
    const std::optional<CommonRow> row = ReadCommonRow(kMagazineUtf8Row, magIdx);
    // A stored 0 is a choice too and wins over a default that is on; only a missing row falls
    // through.
    return row ? row->numbers[0] != 0 : DefaultUtf8WhenNeeded();
}

bool HasOwnUtf8Choice(int magIdx)
{
    return ReadCommonRow(kMagazineUtf8Row, magIdx).has_value();
}

void WriteUtf8WhenNeeded(int magIdx, bool on)
{
    CommonRow row;
    row.key2 = magIdx;
    row.numbers[0] = on ? 1 : 0;
    WriteCommonRow(kMagazineUtf8Row, row);
}

int WriteUtf8WhenNeededForAll(bool on)
{
    Transaction t;
    CommonRow fallback;
    fallback.numbers[0] = on ? 1 : 0;
    WriteCommonRow(kMailCharsetKey, fallback);
    // The numbers are gathered and the query closed before the per-magazine writes begin, so they
    // do not run under an open read. With three magazines there are four writes, but the result is
    // 3: the default is not counted.
    QList<int> magazines;
    Query q;
    q.add(u"select MagIdx from Magzine where MagIdx is not null order by MagIdx"_qs);
    for (q.open(); !q.eof(); q.next())
        magazines << int(q.integer(0));
    q.close();
    for (const int magIdx : magazines)
        WriteUtf8WhenNeeded(magIdx, on);
    t.commit();
    return int(magazines.size());
}

}  // namespace yorukana
