/*
 * Lets a widget take dropped text without subclassing it, by filtering its drag events and passing
 * the text on as a signal.
 */
#include "controls/TextDropTarget.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace yorukana {

bool AcceptTextDrag(QDropEvent* event)
{
    const Qt::DropActions offered = event->possibleActions();
    if (!event->mimeData()->hasText() || !(offered & (Qt::CopyAction | Qt::LinkAction)))
        return false;
    // Copy is preferred and link is taken only when copy is not offered.
    event->setDropAction(offered & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
    return true;
}

TextDropTarget::TextDropTarget(QWidget* target, QObject* parent) : QObject(parent), target_(target)
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool TextDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != target_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    // Both drag event classes derive from QDropEvent, so the cast below holds for them too.
    case QEvent::DragMove:
        if (!AcceptTextDrag(static_cast<QDropEvent*>(event)))
            event->ignore();
        // Returning true keeps the event from the widget's own handlers, also when the drag was
        // refused.
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (AcceptTextDrag(drop))
            Q_EMIT dropped(drop->mimeData()->text());
        else
            drop->ignore();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

}  // namespace yorukana
