#pragma once
// The small pictures of the magazine list and the member list, drawn in code like the
// tool bar's.

#include <QIcon>
#include <QStyledItemDelegate>

namespace yorukana {

enum class ListIcon {
    Paused,           // a member who receives no mail
    Magazine,         // a magazine in the list
    CurrentMagazine,  // the magazine the other pages work on
};

QIcon MakeListIcon(ListIcon kind);

// Gives rows without a picture the room of one in the first column, so the texts of a
// list whose rows may carry a picture line up.
class PictureRoomDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace yorukana
