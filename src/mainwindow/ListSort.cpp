/*
 * Turns cell texts into byte keys and sorts row positions by them, leaving it to the caller to
 * move the rows. HeaderSortState works apart from the texts: it turns header clicks into the
 * direction that a caller can pass to SortedRowOrder.
 */
#include "mainwindow/ListSort.h"

#include <algorithm>
#include <numeric>

#include "platform/Cp932.h"

#include <cstring>

namespace yorukana {

QByteArray ListSortKey(QStringView text)
{
    // Fold before converting: a CP932 trail byte can fall in the range of ASCII letters,
    // and folding the bytes would change a kanji into another one.
    bool hasSmall = false;
    for (QChar c : text)
        if (c >= u'a' && c <= u'z') {
            hasSmall = true;
            break;
        }
    if (!hasSmall)
        return ToCp932(text);
    QString folded = text.toString();
    for (QChar& c : folded)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return ToCp932(folded);
}

int CompareListKeys(const QByteArray& a, const QByteArray& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    // memcmp compares unsigned bytes, so CP932 lead bytes, 0x81 and up, sort after ASCII.
    const int c = n ? std::memcmp(a.constData(), b.constData(), size_t(n)) : 0;
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int CompareListText(QStringView a, QStringView b)
{
    return CompareListKeys(ListSortKey(a), ListSortKey(b));
}

Qt::SortOrder HeaderSortState::click(int column)
{
    // column_ still holds the previous click here, so it must be overwritten afterwards. Clicks on
    // 2, 2, 2, 5 give ascending, descending, ascending, ascending.
    order_ = (column == column_ && order_ == Qt::AscendingOrder) ? Qt::DescendingOrder : Qt::AscendingOrder;
    column_ = column;
    return order_;
}

void HeaderSortState::reset()
{
    column_ = -1;
    order_ = Qt::AscendingOrder;
}

std::vector<int> SortedRowOrder(const QStringList& texts, Qt::SortOrder order)
{
    std::vector<QByteArray> keys;
    keys.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        keys.push_back(ListSortKey(text));
    std::vector<int> positions(keys.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
        const int c = CompareListKeys(keys[size_t(a)], keys[size_t(b)]);
        // Descending swaps the test instead of reversing the result, which keeps equal texts in
        // row order: "b", "a", "B" gives 1, 0, 2 ascending and 0, 2, 1 descending.
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    return positions;
}

}  // namespace yorukana
