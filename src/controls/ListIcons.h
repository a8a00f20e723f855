#pragma once
// The small pictures of the magazine list and the member list, drawn in code like the
// tool bar's.

#include <QIcon>

namespace yorukana {

enum class ListIcon {
    Paused,           // a member who receives no mail
    Magazine,         // a magazine in the list
    CurrentMagazine,  // the magazine the other pages work on
};

QIcon MakeListIcon(ListIcon kind);

}  // namespace yorukana
