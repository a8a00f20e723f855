#pragma once
// The window tests are one program (one moc pass, one link, one precompiled header for
// all), but each ctest entry still runs one test class in a process of its own:
// `gui_tests tst_backup [QtTest options]`. A test file ends with GUI_TEST(ClassName)
// where a QtTest program would end with QTEST_MAIN(ClassName).

#include <QObject>

#include <functional>
#include <memory>

namespace yorukana::test {

using GuiTestFactory = std::function<std::unique_ptr<QObject>()>;

// Registers the test class of the file `sourceFile` under the file's base name.
bool RegisterGuiTest(const char* sourceFile, GuiTestFactory make);

}  // namespace yorukana::test

#define GUI_TEST(TestObject)                                                                  \
    namespace {                                                                               \
    const bool registered##TestObject = ::yorukana::test::RegisterGuiTest(                         \
        __FILE__, [] { return std::unique_ptr<QObject>(std::make_unique<TestObject>()); });   \
    }
