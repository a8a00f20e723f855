#pragma once
// The arithmetic of the send progress shown in the status bar: how wide the bar is, what
// the percentage reads and where it sits. The panel only paints what this computes.

#include <QString>

namespace yorukana {

// Nearest whole number, halves to the even neighbour (112.5 gives 112, 113.5 gives 114).
int RoundHalfToEven(double value);

// Width in pixels of the bar for a panel panelWidth wide; total must not be 0.
int ProgressBarWidth(int panelWidth, int done, int total);

// "37.5 %": one decimal, a space, a percent sign; total must not be 0.
QString ProgressText(int done, int total);

// Left edge of text textWidth wide centred in the panel, both halves truncated.
int ProgressTextLeft(int panelLeft, int panelWidth, int textWidth);

}  // namespace yorukana
