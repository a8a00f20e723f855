// The arithmetic of the send progress in the status bar.

#include "mainwindow/Progress.h"

#include <gtest/gtest.h>

namespace yorukana {
namespace {

TEST(Progress, RoundsHalvesToTheEvenNeighbour)
{
    struct Case {
        double value;
        int expected;
    } const cases[] = {
        {112.5, 112},  // a plain round() would give 113
        {113.5, 114},
        {0.5, 0},
        {1.5, 2},
        {2.4999, 2},
        {2.5001, 3},
        {-0.5, 0},
        {-1.5, -2},
        {7.0, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundHalfToEven(c.value), c.expected) << c.value;
}

TEST(Progress, BarWidthAndTextFollowTheShareDone)
{
    struct Case {
        int width, done, total;
        int bar;
        const char* text;
    } const cases[] = {
        {300, 3, 8, 112, "37.5 %"},   // 112.5 rounds down to the even 112
        {300, 0, 8, 0, "0.0 %"},
        {300, 8, 8, 300, "100.0 %"},
        {300, 1, 3, 100, "33.3 %"},
        {300, 2, 3, 200, "66.7 %"},
        {300, 1, 600, 0, "0.2 %"},    // 0.5 px rounds to 0
        {300, 3, 600, 2, "0.5 %"},    // 1.5 px rounds to 2
        {200, 1, 8, 25, "12.5 %"},
        {300, 12, 8, 450, "150.0 %"}, // a late total is not clamped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressBarWidth(c.width, c.done, c.total), c.bar) << c.done << "/" << c.total;
        EXPECT_EQ(ProgressText(c.done, c.total), QString::fromLatin1(c.text)) << c.done << "/" << c.total;
    }
}

TEST(Progress, TextIsCentredWithBothHalvesTruncated)
{
    struct Case {
        int left, width, textWidth;
        int expected;
    } const cases[] = {
        {0, 300, 40, 130},
        {0, 300, 41, 130},  // 41 / 2 truncates to 20
        {0, 301, 41, 130},  // 301 / 2 truncates to 150
        {170, 300, 40, 300},
        {0, 20, 41, -10},   // wider than the panel: starts left of it
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressTextLeft(c.left, c.width, c.textWidth), c.expected)
            << c.left << " " << c.width << " " << c.textWidth;
}

}  // namespace
}  // namespace yorukana
