/*
 * Turns a done/total share into bar width and percentage text, and centres that text.
 */
#include "mainwindow/Progress.h"

#include <cmath>

namespace yorukana {

int RoundHalfToEven(double value)
{
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction > 0.5)
        return int(lower) + 1;
    if (fraction < 0.5)
        return int(lower);
    // For 113.5 lower is 113, which is odd, so the result is 114.
    return std::fmod(lower, 2.0) == 0.0 ? int(lower) : int(lower) + 1;
}

namespace {
double Share(int done, int total)
{
    return double(done) / double(total);
}
}  // namespace

int ProgressBarWidth(int panelWidth, int done, int total)
{
    // A 150 pixel panel at 3 of 4 gives 112.5, hence 112.
    return RoundHalfToEven(panelWidth * Share(done, total));
}

QString ProgressText(int done, int total)
{
    return QString::asprintf("%.1f %%", Share(done, total) * 100.0);
}

int ProgressTextLeft(int panelLeft, int panelWidth, int textWidth)
{
    return panelLeft + panelWidth / 2 - textWidth / 2;
}

}  // namespace yorukana
