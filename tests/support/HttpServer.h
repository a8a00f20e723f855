#pragma once
// Python's http.server on 127.0.0.1 serving a temp folder, for the tests that fetch over
// HTTP. Files are put in place before or while it runs; it stops with the object.
// SlowHttpServer is the same module with a handler that answers every GET with one body
// byte per interval, for ever (tests/tools/slow_http.py).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace yorukana::test {

class HttpServer {
public:
    HttpServer();   // starts it; throws std::runtime_error when it does not come up
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    QString address() const;   // "http://127.0.0.1:PORT"
    QString root() const { return dir_.path(); }
    // Writes a file under the served folder (path relative to it), making its folders.
    void put(const QString& path, const QByteArray& bytes) const;
    void remove(const QString& path) const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

class SlowHttpServer {
public:
    explicit SlowHttpServer(double intervalSeconds);
    ~SlowHttpServer();
    SlowHttpServer(const SlowHttpServer&) = delete;
    SlowHttpServer& operator=(const SlowHttpServer&) = delete;

    QString address() const;   // "http://127.0.0.1:PORT"

private:
    QProcess process_;
    int port_ = 0;
};

}  // namespace yorukana::test
