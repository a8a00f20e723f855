#pragma once
// Icons drawn in code: a square transparent picture handed to a painter with
// antialiasing on.

#include <QIcon>

#include <functional>

class QPainter;

namespace yorukana {

QIcon PaintedIcon(int size, const std::function<void(QPainter&)>& draw);

}  // namespace yorukana
