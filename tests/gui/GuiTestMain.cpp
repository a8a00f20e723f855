// The entry of the window test program: the first argument names the test file whose
// class runs; the rest go to QtTest as they would to a program of its own.

#include "GuiTest.h"
#include "controls/Application.h"

#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <QTest>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::map<std::string, yorukana::test::GuiTestFactory>& Tests()
{
    static std::map<std::string, yorukana::test::GuiTestFactory> tests;
    return tests;
}

int Usage()
{
    std::fputs("usage: gui_tests TEST [QtTest options]\ntests:", stderr);
    for (const auto& entry : Tests())
        std::fprintf(stderr, " %s", entry.first.c_str());
    std::fputs("\n", stderr);
    return 2;
}

}  // namespace

bool yorukana::test::RegisterGuiTest(const char* sourceFile, GuiTestFactory make)
{
    return Tests().emplace(QFileInfo(QString::fromLocal8Bit(sourceFile)).completeBaseName().toStdString(),
                           std::move(make))
        .second;
}

int main(int argc, char* argv[])
{
    if (argc < 2)
        return Usage();
    const auto found = Tests().find(argv[1]);
    if (found == Tests().end())
        return Usage();
    // QtTest sees the program as if it were the test alone: its name, then the options.
    argv[1] = argv[0];
    --argc;
    ++argv;
    yorukana::PrepareBrowserEngine();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const std::unique_ptr<QObject> test = found->second();
    return QTest::qExec(test.get(), argc, argv);
}
