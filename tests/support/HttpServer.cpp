#include "support/HttpServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace yorukana::test {

HttpServer::HttpServer()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a folder for the HTTP server");
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(u"/usr/bin/python3"_qs, {u"-u"_qs, u"-m"_qs, u"http.server"_qs, u"0"_qs, u"--bind"_qs,
                                            u"127.0.0.1"_qs, u"--directory"_qs, dir_.path()});
    if (!process_.waitForStarted(10000))
        throw std::runtime_error("python3 -m http.server did not start");
    // It names the port it took: "Serving HTTP on 127.0.0.1 port 40123 (...)".
    static const QRegularExpression portLine(u"port (\\d+)"_qs);
    QByteArray output;
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        process_.waitForReadyRead(200);
        output += process_.readAll();
        const auto match = portLine.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            port_ = match.captured(1).toInt();
            return;
        }
        if (process_.state() != QProcess::Running)
            break;
    }
    process_.kill();
    process_.waitForFinished();
    throw std::runtime_error("http.server gave no port: " + output.toStdString());
}

HttpServer::~HttpServer()
{
    process_.kill();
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
