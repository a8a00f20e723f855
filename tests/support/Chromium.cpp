/*
 * Runs the browser once per call on a local HTML file and returns what it printed or makes sure
 * that its picture was written. Both public functions go through one helper that builds the
 * arguments, waits for the process to end and collects its output. A browser that does not start,
 * takes longer than 60 seconds or exits with a nonzero code ends in a std::runtime_error carrying
 * its error output.
 */
#include "support/Chromium.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <stdexcept>

#include <unistd.h>

namespace yorukana::test {
namespace {

QByteArray RunChromium(const QStringList& what, const QString& htmlFile, int width, int height)
{
    // Declared before the process so that it is destroyed after it: the profile folder must exist
    // for as long as the browser runs.
    QTemporaryDir profile;
    QStringList arguments{u"--headless"_qs,
                          u"--disable-gpu"_qs,
                          u"--no-first-run"_qs,
                          u"--disable-background-networking"_qs,
                          u"--disable-component-update"_qs,
                          u"--disable-sync"_qs,
                          u"--hide-scrollbars"_qs,
                          u"--user-data-dir="_qs + profile.path(),
                          u"--window-size="_qs + QString::number(width) + u',' + QString::number(height)};
    // Chromium's sandbox refuses to run as root; under any other user it stays on.
    if (geteuid() == 0)
        arguments << u"--no-sandbox"_qs;
    arguments << what << QUrl::fromLocalFile(QFileInfo(htmlFile).absoluteFilePath()).toString();
    QProcess chromium;
    chromium.start(u"/usr/bin/chromium"_qs, arguments);
    if (!chromium.waitForStarted(10000) || !chromium.waitForFinished(60000) || chromium.exitCode() != 0)
        throw std::runtime_error("chromium failed: " + chromium.readAllStandardError().toStdString());
    return chromium.readAllStandardOutput();
}

}  // namespace

QString ChromiumDom(const QString& htmlFile, int width, int height)
{
    return QString::fromUtf8(RunChromium({u"--dump-dom"_qs}, htmlFile, width, height));
}

void ChromiumScreenshot(const QString& htmlFile, const QString& pngFile, int width, int height)
{
    RunChromium({u"--screenshot="_qs + QFileInfo(pngFile).absoluteFilePath()}, htmlFile, width, height);
    // An exit code of 0 does not prove that a picture was written, so the file itself is looked
    // for.
    if (!QFileInfo(pngFile).isFile())
        throw std::runtime_error("chromium wrote no screenshot");
}

}  // namespace yorukana::test
