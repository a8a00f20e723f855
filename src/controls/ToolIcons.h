#pragma once
// The pictures of the main window's tool bar, drawn in code so the program ships no
// image files.

#include <QIcon>

namespace yorukana {

enum class ToolIcon { NewMail, AddMember, EditMember, History, FindAddress, HomePage };

QIcon MakeToolIcon(ToolIcon kind);

}  // namespace yorukana
