#pragma once
// Headless Chromium (Debian's chromium) as a reader of the HTML the program builds: the
// document after its scripts ran, and pictures of it at a window's width. Each run has a
// fresh profile of its own and reaches nothing on the network.

#include <QString>

namespace yorukana::test {

// The serialized DOM of the file once loaded in a window `width` pixels wide.
QString ChromiumDom(const QString& htmlFile, int width, int height = 900);

// A PNG of the file as shown in a window of that size.
void ChromiumScreenshot(const QString& htmlFile, const QString& pngFile, int width, int height = 1200);

}  // namespace yorukana::test
