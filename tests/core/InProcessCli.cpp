#include "InProcessCli.h"

#include "cli/Main.h"
#include "platform/Folders.h"
#include "store/Installation.h"
#include "store/Store.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace yorukana::test {
namespace in_process_cli {

// One of this process's file descriptors pointed at another file while the object lives.
class DescriptorRedirect {
public:
    DescriptorRedirect(int descriptor, int target) : descriptor_(descriptor), saved_(dup(descriptor))
    {
        if (saved_ < 0 || dup2(target, descriptor_) < 0)
            throw std::runtime_error("cannot redirect a file descriptor");
    }
    ~DescriptorRedirect()
    {
        dup2(saved_, descriptor_);
        close(saved_);
    }
    DescriptorRedirect(const DescriptorRedirect&) = delete;
    DescriptorRedirect& operator=(const DescriptorRedirect&) = delete;

private:
    int descriptor_;
    int saved_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

OpenFile NewCaptureFile()
{
    OpenFile file(std::tmpfile());
    if (!file)
        throw std::runtime_error("cannot make a temporary file for the command's output");
    return file;
}

OpenFile EmptyInput()
{
    OpenFile file(std::fopen("/dev/null", "re"));
    if (!file)
        throw std::runtime_error("cannot open /dev/null");
    return file;
}

QByteArray ReadAll(std::FILE* file)
{
    QByteArray bytes;
    std::rewind(file);
    char buffer[65536];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, file))
        bytes.append(buffer, qsizetype(n));
    return bytes;
}

// What the folder and installation options decide, to see that a call left them as it
// found them.
struct Overridden {
    QString data;
    QString documents;
    QString updateServer;
    bool operator==(const Overridden&) const = default;
};

Overridden CurrentOverrides()
{
    return {DataFolder(), DocumentsFolder(), UpdateServerAddress()};
}

// The test process itself names no folders or server by option (its private home uses the
// environment), so an empty option is the state to go back to.
void ForgetOverrides()
{
    ApplyFolderOverrides({u"--data-dir="_qs, u"--documents-dir="_qs});
    ApplyInstallationOverrides({u"--update-server="_qs});
}

}  // namespace in_process_cli

CliResult RunCliInProcess(const QStringList& arguments)
{
    using namespace in_process_cli;
    if (StoreIsOpen())
        throw std::runtime_error("RunCliInProcess: the test holds a store open, which the program never starts with");
    const Overridden before = CurrentOverrides();
    const OpenFile empty = EmptyInput();
    const OpenFile out = NewCaptureFile();
    const OpenFile err = NewCaptureFile();
    int exitCode;
    std::fflush(stdout);
    std::fflush(stderr);
    {
        const DescriptorRedirect input(STDIN_FILENO, fileno(empty.get()));
        const DescriptorRedirect output(STDOUT_FILENO, fileno(out.get()));
        const DescriptorRedirect error(STDERR_FILENO, fileno(err.get()));
        exitCode = cli::Main(arguments);
        std::fflush(stdout);
        std::fflush(stderr);
    }
    std::clearerr(stdin);  // a question met the end of the empty input
    if (StoreIsOpen())
        CloseStore();
    ForgetOverrides();
    if (CurrentOverrides() != before)
        throw std::runtime_error("RunCliInProcess: the folder or server options outlived the call");
    const QByteArray rawOut = ReadAll(out.get());
    return {exitCode, QString::fromUtf8(rawOut), QString::fromUtf8(ReadAll(err.get())), rawOut};
}

}  // namespace yorukana::test
