/*
 * Runs the caller's drawing on a transparent pixmap and ends the painter before the icon takes the
 * picture.
 */
#include "controls/PaintedIcon.h"

#include <QPainter>
#include <QPixmap>

namespace yorukana {

QIcon PaintedIcon(int size, const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    return QIcon(pixmap);
}

}  // namespace yorukana
