/*
 * Sets a widget's font and text colour, changing a copy of its palette so that the other colours
 * stay as they were.
 */
#include "controls/BlueText.h"

#include <QFont>
#include <QPalette>
#include <QWidget>

namespace yorukana {

void ShowInBlue(QWidget* widget, const QString& fontFamily, int pixelSize)
{
    QFont font(fontFamily);
    font.setPixelSize(pixelSize);
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, Qt::blue);
    widget->setPalette(palette);
}

}  // namespace yorukana
