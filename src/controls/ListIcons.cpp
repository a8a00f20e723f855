/*
 * Draws the list pictures on a transparent 16 by 16 pixmap and keeps list texts aligned beside
 * them. MakeListIcon sets up the painter and Draw picks the shapes, with both magazine kinds
 * sharing Sheet and differing in colours alone. PictureRoomDelegate reserves the same size for
 * rows that have no picture.
 */
#include "controls/ListIcons.h"

#include <QPainter>
#include <QPixmap>

namespace yorukana {
namespace {

constexpr int kListIconSize = 16;

// A newsletter: a sheet with a folded corner and lines of text.
void Sheet(QPainter& p, const QColor& paper, const QColor& lines)
{
    // Coordinates ending in .5 centre a one-pixel line on a row or column of pixels, so
    // antialiasing does not smear it over two.
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(paper);
    const QPolygonF outline({QPointF(3.5, 1.5), QPointF(10.5, 1.5), QPointF(13.5, 4.5), QPointF(13.5, 14.5),
                             QPointF(3.5, 14.5)});
    p.drawPolygon(outline);
    p.drawLine(QPointF(10.5, 1.5), QPointF(10.5, 4.5));
    p.drawLine(QPointF(10.5, 4.5), QPointF(13.5, 4.5));
    p.setPen(QPen(lines, 1));
    for (qreal y : {6.5, 8.5, 10.5, 12.5})
        p.drawLine(QPointF(5.5, y), QPointF(11.5, y));
}

void Draw(QPainter& p, ListIcon kind)
{
    switch (kind) {
    case ListIcon::Paused:
        p.setPen(QPen(QColor(150, 90, 0), 1));
        p.setBrush(QColor(255, 200, 60));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 60, 0));
        p.drawRect(QRectF(5, 4.5, 2, 7));
        p.drawRect(QRectF(9, 4.5, 2, 7));
        break;
    case ListIcon::Magazine:
        Sheet(p, QColor(250, 250, 250), QColor(170, 170, 170));
        break;
    case ListIcon::CurrentMagazine:
        Sheet(p, QColor(255, 240, 170), QColor(40, 100, 200));
        break;
    }
}

}  // namespace

QIcon MakeListIcon(ListIcon kind)
{
    QPixmap pixmap(kListIconSize, kListIconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    Draw(p, kind);
    // Painting has to end before the icon takes the pixmap.
    p.end();
    return QIcon(pixmap);
}

void PictureRoomDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The base call has to come first, as it sets HasDecoration from the model's data. Setting the
    // flag with no icon makes the style leave the space blank.
    if (index.column() == 0 && !(option->features & QStyleOptionViewItem::HasDecoration)) {
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(kListIconSize, kListIconSize);
    }
}

}  // namespace yorukana
