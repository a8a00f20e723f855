// A core file is the process's memory: the clear SMTP password, the token key, members'
// addresses. Both programs, killed by a signal that dumps core, leave none unless
// YORUKANA_CORE_DUMPS=1 asks for one. The kernel writes the file (core_pattern "core" puts
// it in the process's folder); where this machine writes none at all (a pattern that
// hands cores to a collector, a sanitizer build that turns them off), the case is skipped.

#include "support/Cli.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

using namespace yorukana;

namespace core_dump_test {

struct Program {
    const char* name;
    QString path;
    // Arguments that leave the program waiting (a question, an error box) once its own
    // code runs, and how to see it has got there.
    std::function<QStringList(const QString& dir)> arguments;
    std::function<bool(QProcess&, const QString& dir)> waiting;
};

// True when killing the program with SIGQUIT left a core file in its folder.
bool LeavesCore(const Program& program, bool asked)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    if (asked)
        env.insert(u"YORUKANA_CORE_DUMPS"_qs, u"1"_qs);
    else
        env.remove(u"YORUKANA_CORE_DUMPS"_qs);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir.path());
    p.setChildProcessModifier([] {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &unlimited);
    });
    p.start(program.path, program.arguments(dir.path()));
    EXPECT_TRUE(p.waitForStarted());
    while (!program.waiting(p, dir.path()) && p.state() == QProcess::Running)
        QThread::msleep(1);
    EXPECT_EQ(p.state(), QProcess::Running) << program.name << ": " << p.readAllStandardError().toStdString();
    ::kill(pid_t(p.processId()), SIGQUIT);
    p.waitForFinished(60000);
    return !QDir(dir.path()).entryList({u"core*"_qs}, QDir::Files).isEmpty();
}

TEST(CoreDumps, TheProgramsLeaveNoCoreFileUnlessAsked)
{
    const Program programs[] = {
        {"yorukana-cli", QStringLiteral(YORUKANA_CLI_PATH),
         [](const QString& dir) {
             const QString data = dir + u"/data";
             test::RunCli({u"--data-dir"_qs, data, u"init"_qs});
             return QStringList{u"--data-dir"_qs, data, u"restore"_qs, dir + u"/any.bak"};
         },
         // The question, asked on standard error: the answer is awaited on standard input.
         [](QProcess& p, const QString&) { return p.bytesAvailable() > 0 || p.waitForReadyRead(1); }},
        {"yorukana", QStringLiteral(YORUKANA_PROGRAM_PATH),
         [](const QString& dir) {
             return QStringList{u"--data-dir"_qs, dir + u"/none", u"--documents-dir"_qs, dir + u"/documents"};
         },
         // The documents folder is made once the program's own start-up runs.
         [](QProcess&, const QString& dir) { return QFileInfo::exists(dir + u"/documents"); }},
    };
    for (const Program& program : programs) {
        if (!LeavesCore(program, true)) {
            GTEST_SKIP() << "no core file is written on this machine, even when asked (" << program.name << ")";
        }
        EXPECT_FALSE(LeavesCore(program, false)) << program.name << " left a core file";
    }
}

}  // namespace core_dump_test
