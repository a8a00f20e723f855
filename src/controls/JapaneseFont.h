#pragma once
// The Japanese fonts of the mail editor and the subject: "ＭＳ ゴシック" and
// "ＭＳ Ｐゴシック" where installed, else an installed font of the same kind, so the
// editor's columns line up on every desktop.

#include <QFont>

namespace yorukana {

// A fixed-pitch Japanese font in which a full-width character is two half-width ones wide.
QFont JapaneseFixedFont(int pixelSize);

// A proportional Japanese font for one-line edits.
QFont JapaneseProportionalFont(int pixelSize);

}  // namespace yorukana
