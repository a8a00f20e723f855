#pragma once
// What several window tests share: acting on the modal dialog a command opens, and the
// texts of one column of a list model.

#include <QAbstractItemModel>
#include <QApplication>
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

inline QStringList Column(const QAbstractItemModel* model, int column)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

}  // namespace yorukana::test
