#include "update/UpdateCheck.h"

#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "store/Store.h"
#include "update/UpdateRows.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QTimer>

namespace yorukana {
namespace {

constexpr int kTransferTimeoutMs = 60 * 1000;

QUrl ServerUrl(const QString& address, const QString& path)
{
    QUrl url(address.trimmed());
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http"))
        throw UpdateError(u"更新サーバーのアドレスが正しくありません: " + address);
    url.setPath(path, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

struct Newest {
    int nextKey = 0;
    QString version;
};

Newest NewestKnown()
{
    Query q;
    q.add(u"select key2, str1 from CommonTBL where key1 = :key"_qs);
    q.add(u"order by key2 desc limit 1"_qs);
    q.bind(u":key"_qs, kUpdateRowKey);
    q.open();
    if (q.eof())
        return {};
    return {int(q.integer(0)) + 1, q.text(1)};
}

// Adds a row for every line newer than the newest known version, in one transaction.
QList<VersionLine> RememberNewLines(const QStringList& lines, const Newest& newest)
{
    QList<VersionLine> added;
    if (lines.isEmpty())
        return added;
    int key = newest.nextKey;
    Transaction transaction;
    Query q;
    q.add(u"insert into CommonTBL (key1, key2, int1, int2, int3, str1, str2, str3)"_qs);
    q.add(u"values (:key1, :key2, 0, 0, 0, :version, :text, :file)"_qs);
    for (const QString& line : lines) {
        const VersionLine v = SplitVersionLine(line);
        // Versions compare as text; an empty one is never newer.
        if (!(v.version > newest.version))
            continue;
        q.bind(u":key1"_qs, kUpdateRowKey);
        q.bind(u":key2"_qs, key++);
        q.bind(u":version"_qs, v.version);
        q.bind(u":text"_qs, v.text);
        q.bind(u":file"_qs, v.fileName);
        q.execute();
        added << v;
    }
    transaction.commit();
    return added;
}

QStringList FilesNewerThan(const QString& versionText)
{
    QStringList names;
    Query q;
    q.add(u"select str3 from CommonTBL"_qs);
    q.add(u"where key1 = :key and int1 = 0 and str1 > :version collate binary"_qs);
    q.bind(u":key"_qs, kUpdateRowKey);
    q.bind(u":version"_qs, versionText);
    for (q.open(); !q.eof(); q.next())
        names << q.text(0);
    return names;
}

// Saves the file under a temporary name first, so a failed transfer leaves nothing under
// the announced name and the next run tries again.
void Download(const QUrl& url, const QString& path, const std::atomic<bool>* stop)
{
    QTemporaryFile temp(QFileInfo(path).absolutePath() + u"/.download-XXXXXX");
    if (!temp.open())
        throw UpdateError(temp.errorString());
    HttpGet(url, stop, &temp);
    if (!temp.flush())
        throw UpdateError(temp.errorString());
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    // rename never replaces: a file that appeared meanwhile stays as it is.
    if (!temp.rename(path))
        throw UpdateError(temp.errorString());
    temp.setAutoRemove(false);
}

}  // namespace

VersionLine SplitVersionLine(QStringView line)
{
    VersionLine v;
    const qsizetype first = line.indexOf(u'\t');
    if (first < 0)
        return v;
    v.version = line.left(first).toString();
    const qsizetype second = line.indexOf(u'\t', first + 1);
    if (second < 0) {
        v.fileName = line.mid(first + 1).toString();
    } else {
        v.text = line.mid(first + 1, second - first - 1).toString();
        v.fileName = line.mid(second + 1).toString();
    }
    return v;
}

bool IsPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\')
        && !name.contains(QChar(0));
}

QString UpdateFolder()
{
    QString documents = DocumentsFolder();
    if (documents.endsWith(u'/'))
        documents.chop(1);
    return QFileInfo(documents).absolutePath() + u"/ヨルカナ アップデートファイル/";
}

QByteArray HttpGet(const QUrl& url, const std::atomic<bool>* stop, QIODevice* sink)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    QByteArray body;
    QString writeError;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray piece = reply->readAll();
        if (!sink) {
            body += piece;
        } else if (writeError.isEmpty() && sink->write(piece) != piece.size()) {
            writeError = sink->errorString();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer stopWatch;
    if (stop) {
        QObject::connect(&stopWatch, &QTimer::timeout, &loop, [&] {
            if (stop->load())
                reply->abort();
        });
        stopWatch.start(100);
    }
    if (!reply->isFinished())
        loop.exec();
    stopWatch.stop();
    const QByteArray rest = reply->readAll();
    if (sink && writeError.isEmpty() && sink->write(rest) != rest.size())
        writeError = sink->errorString();
    body += rest;
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    delete reply;
    if (!writeError.isEmpty())
        throw UpdateError(writeError);
    if (error != QNetworkReply::NoError)
        throw UpdateError(url.toDisplayString() + u": " + errorText);
    return body;
}

UpdateCheckResult RunUpdateCheck(const QString& serverAddress, const QString& versionText, const QString& folder,
                                 const std::atomic<bool>* stop)
{
    UpdateCheckResult result;
    if (!StoreIsOpen())
        return result;
    try {
        const Newest newest = NewestKnown();
        const QByteArray reply = HttpGet(ServerUrl(serverAddress, u"/yorukana/softver.php"_qs), stop);
        // The server answers in Shift_JIS, like every text the program exchanges.
        const QStringList lines = SplitLines(FromCp932(reply));
        try {
            result.added = RememberNewLines(lines, newest);
        } catch (const StoreError& e) {
            result.failure = e.text();  // rolled back; the files of earlier rows may still come
        }

        const QStringList names = FilesNewerThan(versionText);
        if (names.isEmpty())
            return result;
        if (!EnsureFolder(folder))
            throw UpdateError(u"フォルダを作成できません: " + folder);
        for (const QString& name : names) {
            if (stop && stop->load())
                break;
            if (!IsPlainFileName(name)) {
                result.skipped << name;
                continue;
            }
            const QString path = QDir(folder).filePath(name);
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                continue;
            Download(ServerUrl(serverAddress, u"/yorukana/Download/" + name), path, stop);
            result.downloaded << name;
        }
    } catch (const Error& e) {
        result.failure = e.text();
    }
    return result;
}

}  // namespace yorukana
