#pragma once
// Read-only text that the program writes in blue in a given font: the history preview
// and the history dialog's member lines.

#include <QString>

class QWidget;

namespace yorukana {

// The widget's text colour becomes pure blue and its font the family at the pixel size
// (the system's nearest font when the family is not installed).
void ShowInBlue(QWidget* widget, const QString& fontFamily, int pixelSize);

}  // namespace yorukana
