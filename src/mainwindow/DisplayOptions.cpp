/*
 * Translates between a stored column order text and the ticked list that a dialog edits. Entries
 * carry a caption but no key, so both directions find a column by its place in the caption list,
 * whose order must therefore match the MemberColumn values. Nothing is kept between calls: the
 * caller holds the entries, moves them and has them written back as text.
 */
#include "mainwindow/DisplayOptions.h"

#include "mainwindow/MemberList.h"
#include "store/Preferences.h"

namespace yorukana {

QStringList DisplayOptionCaptions(const QStringList& fieldNames)
{
    return MemberColumnCaptions(AllMemberColumns(), fieldNames);
}

QList<DisplayOptionEntry> DisplayOptionEntries(const std::optional<QString>& memberOrder,
                                               const QStringList& fieldNames)
{
    const QStringList captions = DisplayOptionCaptions(fieldNames);
    QList<DisplayOptionEntry> entries;
    for (const QString& caption : captions)
        entries << DisplayOptionEntry{caption, !memberOrder.has_value()};
    if (!memberOrder)
        return entries;

    // p is the next place to fill, and each known item is swapped into it. For U then M, the start
    // M, A, U becomes U, A, M and then U, M, A. Being swaps, not shifts, they can leave the
    // unnamed entries out of key order.
    qsizetype p = 0;
    for (const MemberOrderItem& item : ParseMemberOrder(*memberOrder)) {
        const std::optional<MemberColumn> kind = MemberColumnFromKey(item.key);
        if (!kind)
            continue;
        // A text with more known items than there are entries (a key written twice) has
        // no place left for the extra ones.
        if (p >= entries.size())
            break;
        const QString& caption = captions[int(*kind)];
        qsizetype found = -1;
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (entries[i].caption == caption) {
                found = i;
                break;
            }
        if (found < 0)
            continue;
        entries.swapItemsAt(found, p);
        entries[p].ticked = item.shown;
        ++p;
    }
    return entries;
}

QString MemberOrderFromEntries(const QList<DisplayOptionEntry>& entries, const QStringList& fieldNames)
{
    const QStringList captions = DisplayOptionCaptions(fieldNames);
    QList<MemberOrderItem> items;
    for (const DisplayOptionEntry& entry : entries) {
        // The place in the captions is cast straight back to a column; a caption not found gives
        // -1 and is left out.
        const qsizetype k = captions.indexOf(entry.caption);
        if (k < 0)
            continue;
        items << MemberOrderItem{MemberColumnKey(MemberColumn(k)), entry.ticked};
    }
    return FormatMemberOrder(items);
}

int MoveDisplayOptionEntry(QList<DisplayOptionEntry>& entries, int row, int delta)
{
    const int target = row + delta;
    if (row < 0 || row >= entries.size() || target < 0 || target >= entries.size() || delta == 0)
        return row;
    entries.swapItemsAt(row, target);
    return target;
}

}  // namespace yorukana
