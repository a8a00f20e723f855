// yorukana-manual-pages OUTPUT_DIR: writes yorukana-cli.1 and yorukana.1 from the help
// texts the registry holds. The build runs it; the pages are installed, the program not.

#include "cli/ManualPages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool Write(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 || !file.flush()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "使い方: yorukana-manual-pages 出力フォルダ\n");
        return 2;
    }
    const QDir out(arguments[1]);
    if (!QDir().mkpath(out.path()))
        return 1;
    const bool written = Write(out.filePath(u"yorukana-cli.1"_qs), yorukana::cli::CliManualPage())
        && Write(out.filePath(u"yorukana.1"_qs), yorukana::cli::ProgramManualPage());
    return written ? 0 : 1;
}
