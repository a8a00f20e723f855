#pragma once
// A drop target for text over any widget: it takes text dragged from elsewhere by copy or
// by link (never moving it away from its source) and hands it on once the drop is over.

#include <QObject>
#include <QString>

class QDropEvent;
class QWidget;

namespace yorukana {

// Accepts the drag when it carries text and allows copy or link; false otherwise.
bool AcceptTextDrag(QDropEvent* event);

class TextDropTarget : public QObject {
    Q_OBJECT
public:
    // Watches target (for a view: its viewport) and lets it accept drops.
    TextDropTarget(QWidget* target, QObject* parent);

Q_SIGNALS:
    // The dropped text, emitted while the drop is being handled: a receiver that opens a
    // window should queue that work so the drop returns first.
    void dropped(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* target_;
};

}  // namespace yorukana
