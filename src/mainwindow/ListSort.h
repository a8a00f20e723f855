#pragma once
// Sorting of the magazine list and the member list by a clicked column. Both lists
// compare cell texts the same way: ASCII letters without regard to case, every other
// character by the value of its CP932 bytes. So "10" sorts before "9", "1,000" before
// "999", and kana and kanji fall in CP932 code order.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QtCore/qnamespace.h>

#include <vector>

namespace yorukana {

// <0 when a sorts before b, 0 when equal, >0 after. Converts both texts each call; to sort
// many rows, make each row's key once with ListSortKey and compare the keys.
int CompareListText(QStringView a, QStringView b);

// The text as it compares: its CP932 bytes, ASCII small letters folded to capitals
// (before conversion, so a trail byte that looks like a letter is left alone).
QByteArray ListSortKey(QStringView text);

// Compares two keys of ListSortKey byte by byte (unsigned); a prefix sorts first.
int CompareListKeys(const QByteArray& a, const QByteArray& b);

// The order in which rows with these cell texts stand once sorted: position k of the
// result holds the index of the row that goes k-th. Stable, so equal texts keep their
// order; keys are made once per text.
std::vector<int> SortedRowOrder(const QStringList& texts, Qt::SortOrder order);

// Which column a list is sorted by and in which direction, for the header arrow.
// Clicking the column that shows the ascending arrow turns it descending; clicking any
// other column, or one showing the descending arrow, sorts ascending.
class HeaderSortState {
public:
    // Records a click on column and returns the direction to sort in now.
    Qt::SortOrder click(int column);

    // No column shows an arrow (a list read again shows store order).
    void reset();

    int column() const { return column_; }         // -1 when no head shows an arrow
    Qt::SortOrder order() const { return order_; }

private:
    int column_ = -1;
    Qt::SortOrder order_ = Qt::AscendingOrder;
};

}  // namespace yorukana
