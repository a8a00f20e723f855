#pragma once
// Menu items and tool buttons bound to their handlers by pointer, so a renamed handler
// fails to compile. The handler's name is kept on the action (property "handler") so the
// wiring can be checked against the menu table; the item's tag (QAction::data) is handed
// to handlers that take one.

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <functional>
#include <type_traits>

namespace yorukana {

struct Handler {
    const char* name;
    std::function<void(int tag)> run;
};

template <typename Owner>
std::function<void(int)> CallHandler(Owner* owner, void (Owner::*fn)())
{
    return [owner, fn](int) { (owner->*fn)(); };
}

template <typename Owner>
std::function<void(int)> CallHandler(Owner* owner, void (Owner::*fn)(int))
{
    return [owner, fn](int tag) { (owner->*fn)(tag); };
}

// HANDLER(page, A4Click): the handler A4Click of page, named as the menu table names it.
#define HANDLER(owner, fn) \
    ::yorukana::Handler{#fn, ::yorukana::CallHandler(owner, &std::remove_pointer_t<decltype(owner)>::fn)}

inline void BindHandler(QAction* action, Handler handler)
{
    action->setProperty("handler", QByteArray(handler.name));
    QObject::connect(action, &QAction::triggered, action,
                     [action, run = std::move(handler.run)] { run(action->data().toInt()); });
}

inline QAction* AddHandlerItem(QMenu* menu, const QString& caption, const char* objectName, Handler handler,
                               int tag = 0, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setData(tag);
    action->setShortcut(shortcut);
    BindHandler(action, std::move(handler));
    return action;
}

inline QMenu* AddSubmenu(QMenu* parent, const QString& caption, const QString& objectName)
{
    QMenu* menu = parent->addMenu(caption);
    menu->setObjectName(objectName);
    return menu;
}

}  // namespace yorukana
