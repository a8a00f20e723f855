#pragma once
// What several window tests share: acting on the modal dialog a command opens, the
// texts of one column of a list model, and a page's control by its name.

#include <QAbstractItemModel>
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace yorukana::test {

// Acts on the modal dialog of type D the command under test opens, once its own event
// loop runs; `seen` tells afterwards whether it came.
template <class D>
void OnDialog(bool& seen, std::function<void(D&)> act)
{
    seen = false;
    QTimer::singleShot(0, [&seen, act] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            seen = true;
            act(*dialog);
        }
    });
}

// Clicks "キャンセル" in the box long store work shows (controls/CancellableWork.h) as
// soon as it appears, as a publisher would; the object must outlive the command. `clicked`
// tells afterwards whether it came.
class CancelWhenBoxShows {
public:
    CancelWhenBoxShows()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QProgressDialog*>(w);
                auto* button = box && box->isVisible() ? box->findChild<QPushButton*>() : nullptr;
                if (button && button->isEnabled()) {
                    button->click();
                    clicked = true;
                    poll_.stop();
                }
            }
        });
        poll_.start(20);
    }
    bool clicked = false;

private:
    QTimer poll_;
};

inline QStringList Column(const QAbstractItemModel* model, int column)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// The control of a page (or any window) by its name; a missing one ends the test run
// with its name rather than a null pointer.
template <class T>
T* Control(const QObject* page, const QString& name)
{
    T* control = page->findChild<T*>(name);
    if (!control)
        qFatal("no control %s", qUtf8Printable(name));
    return control;
}

}  // namespace yorukana::test
