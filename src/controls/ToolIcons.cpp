/*
 * Draws the tool bar pictures with fixed coordinates on a 24 by 24 canvas. MakeToolIcon hands
 * PaintedIcon a callback, and Draw chooses the strokes for the wanted kind with the help of a few
 * shape functions. Those functions leave their pen and brush set on the painter, so the order of
 * calls within a picture matters.
 */
#include "controls/ToolIcons.h"

#include "controls/PaintedIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace yorukana {
namespace {

constexpr int kToolIconSize = 24;

// Outlined with the caller's pen. The flap dips to 60 percent of the height: with a top of 6.5 and
// a height of 13 its tip lies at 14.3.
void Envelope(QPainter& p, const QRectF& r)
{
    p.setBrush(QColor(255, 250, 235));
    p.drawRect(r);
    QPainterPath flap;
    flap.moveTo(r.topLeft());
    flap.lineTo(r.center().x(), r.top() + r.height() * 0.6);
    flap.lineTo(r.topRight());
    p.drawPath(flap);
}

// Everything is measured from the centre of the head: at (9, 7) with scale 1.0 the body spans x 3
// to 15 and ends at y 19.
void Person(QPainter& p, const QPointF& head, qreal scale)
{
    p.setBrush(QColor(70, 130, 200));
    p.drawEllipse(head, 3.5 * scale, 3.5 * scale);
    QPainterPath body;
    body.moveTo(head.x() - 6 * scale, head.y() + 12 * scale);
    body.cubicTo(head.x() - 6 * scale, head.y() + 4 * scale, head.x() + 6 * scale, head.y() + 4 * scale,
                 head.x() + 6 * scale, head.y() + 12 * scale);
    body.closeSubpath();
    p.drawPath(body);
}

void Plus(QPainter& p, const QPointF& c)
{
    p.setPen(QPen(QColor(0, 150, 0), 2.5));
    p.drawLine(QPointF(c.x() - 4, c.y()), QPointF(c.x() + 4, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
}

// Unlike the other shapes it has no position argument, so its points fit this canvas size only.
void Pencil(QPainter& p)
{
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(240, 190, 40));
    QPainterPath pencil;
    pencil.moveTo(21, 11);
    pencil.lineTo(23, 13);
    pencil.lineTo(15, 21);
    pencil.lineTo(12, 22);
    pencil.lineTo(13, 19);
    pencil.closeSubpath();
    p.drawPath(pencil);
}

void Draw(QPainter& p, ToolIcon kind)
{
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    switch (kind) {
    case ToolIcon::NewMail:
        Envelope(p, QRectF(2.5, 6.5, 19, 13));
        // Without a pen the dot gets no outline.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 200, 0));
        p.drawEllipse(QPointF(19, 5), 4, 4);
        break;
    case ToolIcon::AddMember:
        Person(p, QPointF(9, 7), 1.0);
        Plus(p, QPointF(18, 17));
        break;
    case ToolIcon::EditMember:
        Person(p, QPointF(9, 7), 1.0);
        Pencil(p);
        break;
    case ToolIcon::History:
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.drawLine(QPointF(12, 12), QPointF(12, 6));
        p.drawLine(QPointF(12, 12), QPointF(16.5, 14));
        break;
    case ToolIcon::FindAddress:
        p.setBrush(QColor(200, 230, 255));
        p.setPen(QPen(QColor(50, 50, 50), 2));
        p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
        p.setPen(QPen(QColor(120, 70, 20), 3.5, Qt::SolidLine, Qt::RoundCap));
        // The handle starts just outside the lens, whose edge on the diagonal is at about 14.6.
        p.drawLine(QPointF(15, 15), QPointF(21, 21));
        break;
    case ToolIcon::HomePage: {
        QPainterPath roof;
        roof.moveTo(2, 12);
        roof.lineTo(12, 3);
        roof.lineTo(22, 12);
        roof.closeSubpath();
        p.setBrush(QColor(200, 60, 50));
        p.drawPath(roof);
        p.setBrush(QColor(245, 235, 210));
        // The wall starts at the roof's base line, and the door is drawn last because it lies on
        // top of the wall; both end at y 21.5.
        p.drawRect(QRectF(5.5, 12, 13, 9.5));
        p.setBrush(QColor(120, 80, 40));
        p.drawRect(QRectF(10, 15, 4, 6.5));
        break;
    }
    }
}

}  // namespace

QIcon MakeToolIcon(ToolIcon kind)
{
    return PaintedIcon(kToolIconSize, [kind](QPainter& p) { Draw(p, kind); });
}

}  // namespace yorukana
