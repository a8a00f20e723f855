/*
 * Serves files or a very slow answer over HTTP from a python3 child process, on a port that is
 * known only once the child prints it. Both constructors go through StartAndReadPort, which
 * returns that port or throws, so address() is valid as soon as the object exists. put() and
 * remove() work directly on the served folder, and the server sees the change at the next request.
 */
#include "support/HttpServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace yorukana::test {

namespace {

// Starts python3 with the arguments and returns the port it names in a line such as
// "Serving HTTP on 127.0.0.1 port 40123 (...)".
int StartAndReadPort(QProcess& process, const QStringList& arguments)
{
    // With both streams in one, the port line is found on either, and a Python traceback ends up
    // in the exception's text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"/usr/bin/python3"_qs, arguments);
    if (!process.waitForStarted(10000))
        throw std::runtime_error("python3 did not start: " + arguments.join(u' ').toStdString());
    static const QRegularExpression portLine(u"port (\\d+)"_qs);
    QByteArray output;
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        process.waitForReadyRead(200);
        // Output is gathered over the reads, since the line may arrive in pieces.
        output += process.readAll();
        const auto match = portLine.match(QString::fromUtf8(output));
        if (match.hasMatch())
            return match.captured(1).toInt();
        // Checked after the match, so a port printed just before the child ended still counts.
        if (process.state() != QProcess::Running)
            break;
    }
    process.kill();
    process.waitForFinished();
    throw std::runtime_error("the HTTP server gave no port: " + output.toStdString());
}

}  // namespace

HttpServer::HttpServer()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a folder for the HTTP server");
    // -u stops Python from holding the port line back in its buffer, which a pipe would otherwise
    // cause. Port 0 lets the system pick a free one.
    port_ = StartAndReadPort(process_, {u"-u"_qs, u"-m"_qs, u"http.server"_qs, u"0"_qs, u"--bind"_qs,
                                        u"127.0.0.1"_qs, u"--directory"_qs, dir_.path()});
}

HttpServer::~HttpServer()
{
    process_.kill();
    // Waiting here means the server is gone before dir_ removes the folder it serves.
    process_.waitForFinished();
}

QString HttpServer::address() const
{
    return u"http://127.0.0.1:" + QString::number(port_);
}

void HttpServer::put(const QString& path, const QByteArray& bytes) const
{
    const QString full = dir_.path() + u'/' + path;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + full.toStdString());
}

void HttpServer::remove(const QString& path) const
{
    QFile::remove(dir_.path() + u'/' + path);
}

}  // namespace yorukana::test

namespace yorukana::test {

SlowHttpServer::SlowHttpServer(double intervalSeconds)
{
    // The script has to print a "port N" line as well, because the port is read the same way.
    port_ = StartAndReadPort(process_, {QStringLiteral(YORUKANA_SOURCE_DIR "/tests/tools/slow_http.py"),
                                        QString::number(intervalSeconds)});
}

SlowHttpServer::~SlowHttpServer()
{
    process_.kill();
    process_.waitForFinished();
}

QString SlowHttpServer::address() const
{
    return u"http://127.0.0.1:" + QString::number(port_);
}

}  // namespace yorukana::test
