#include "update/UpdateCheck.h"

#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "platform/PlainText.h"
#include "platform/SystemText.h"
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

#include <cerrno>
#include <map>

namespace yorukana {
namespace {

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

// A text from the server as a log line may show it: control characters as "?", and no
// longer than a line.
QString Shown(QStringView text)
{
    constexpr qsizetype kLongest = 200;
    QString out = text.left(kLongest).toString();
    for (QChar& c : out)
        if (HasControlCharacter(QStringView(&c, 1)))
            c = u'?';
    if (text.size() > kLongest)
        out += u"…";
    return out;
}

// The refusals of one check: the first few of each kind with what was refused, then how
// many more, so that a list of a million bad lines gives a short log.
class Refusals {
public:
    explicit Refusals(QStringList& lines) : lines_(lines) {}
    Refusals(const Refusals&) = delete;
    Refusals& operator=(const Refusals&) = delete;

    void add(const QString& why, QStringView what)
    {
        if (++counts_[why] <= kShownPerKind)
            lines_ << why + u": " + Shown(what);
    }
    // Appends the counts of what was not shown.
    void finish()
    {
        for (const auto& [why, count] : counts_)
            if (count > kShownPerKind)
                lines_ << why + u": ほか " + QString::number(count - kShownPerKind) + u" 件";
        counts_.clear();
    }

private:
    static constexpr int kShownPerKind = 5;
    QStringList& lines_;
    std::map<QString, int> counts_;
};

bool HasControlCharacterIn(const VersionLine& v)
{
    return HasControlCharacter(v.version) || HasControlCharacter(v.text) || HasControlCharacter(v.fileName);
}

// Adds a row for every line newer than the newest known version, in one transaction, up
// to the limit of new rows.
QList<VersionLine> RememberNewLines(const QStringList& lines, const Newest& newest, const UpdateLimits& limits,
                                    Refusals& refusals)
{
    QList<VersionLine> added;
    if (lines.isEmpty())
        return added;
    int key = newest.nextKey;
    int over = 0;
    Transaction transaction;
    Query q;
    q.add(u"insert into CommonTBL (key1, key2, int1, int2, int3, str1, str2, str3)"_qs);
    q.add(u"values (:key1, :key2, 0, 0, 0, :version, :text, :file)"_qs);
    for (const QString& line : lines) {
        const VersionLine v = SplitVersionLine(line);
        // Versions compare as text; an empty one is never newer.
        if (!(v.version > newest.version))
            continue;
        // No line of the vendor's holds one; random bytes do, and they would reach the
        // store, the log and the terminal of the command line.
        if (HasControlCharacterIn(v)) {
            refusals.add(u"制御文字を含む行は記録しません"_qs, line);
            continue;
        }
        if (added.size() >= limits.newRows) {
            ++over;
            continue;
        }
        q.bind(u":key1"_qs, kUpdateRowKey);
        q.bind(u":key2"_qs, key++);
        q.bind(u":version"_qs, v.version);
        q.bind(u":text"_qs, v.text);
        q.bind(u":file"_qs, v.fileName);
        q.execute();
        added << v;
    }
    transaction.commit();
    if (over > 0)
        refusals.add(u"一度に記録する更新は "_qs + QString::number(limits.newRows) + u" 件までです",
                     QString(u"残りの " + QString::number(over) + u" 行は記録しませんでした"));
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
void Download(const QUrl& url, const QString& path, const std::atomic<bool>* stop, const UpdateLimits& limits,
              QDeadlineTimer deadline)
{
    const QString folder = QFileInfo(path).absolutePath();
    QTemporaryFile temp(folder + u"/.download-XXXXXX");
    if (!temp.open())
        throw UpdateError(u"アップデートファイルを保存できません。"_qs
                          + FileFailureText(u"作れません"_qs, folder + u"/.download-XXXXXX", temp));
    HttpGet(url, stop, &temp, limits.fileBytes, deadline, limits.transferTimeoutMs);
    if (!temp.flush())
        throw UpdateError(u"アップデートファイルを保存できません。"_qs
                          + FileFailureText(u"書き込めません"_qs, temp.fileName(), temp));
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    // rename never replaces: a file that appeared meanwhile stays as it is.
    if (!temp.rename(path))
        throw UpdateError(u"アップデートファイルを保存できません。"_qs
                          + FileFailureText(u"作れません"_qs, path, temp));
    temp.setAutoRemove(false);
}

// The failure of writing a received piece to the file it goes to.
QString SinkFailureText(const QIODevice& sink)
{
    const int error = errno;
    const auto* file = qobject_cast<const QFileDevice*>(&sink);
    const QString path = file ? file->fileName() : QString();
    return u"アップデートファイルを保存できません。"_qs + FileFailureText(u"書き込めません"_qs, path, error, sink.errorString());
}

QString SizeText(qint64 bytes)
{
    constexpr qint64 kMegabyte = 1024 * 1024;
    if (bytes >= kMegabyte && bytes % kMegabyte == 0)
        return QString::number(bytes / kMegabyte) + u" MB";
    return QString::number(bytes) + u" バイト";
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
    constexpr qsizetype kLongestName = 255;  // bytes, NAME_MAX of the usual file systems
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\')
        && !name.startsWith(u':') && !HasControlCharacter(name) && name.toUtf8().size() <= kLongestName;
}

QString UpdateFolder()
{
    QString documents = DocumentsFolder();
    if (documents.endsWith(u'/'))
        documents.chop(1);
    return QFileInfo(documents).absolutePath() + u"/ヨルカナ アップデートファイル/";
}

QString NetworkProblem(int networkError, int httpStatus)
{
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::ConnectionRefusedError: return u"サーバが接続を拒否しました"_qs;
    case QNetworkReply::RemoteHostClosedError: return u"サーバが接続を切断しました"_qs;
    case QNetworkReply::HostNotFoundError: return u"サーバ名が見つかりません"_qs;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return u"サーバの応答がありません (タイムアウト)"_qs;
    case QNetworkReply::SslHandshakeFailedError: return u"TLS の接続に失敗しました (証明書を確かめられません)"_qs;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError: return u"ネットワークに接続できません"_qs;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError: return u"安全でない転送先か、転送が多すぎます"_qs;
    case QNetworkReply::ContentNotFoundError: return u"サーバにそのファイルがありません (HTTP 404)"_qs;
    case QNetworkReply::ProtocolUnknownError: return u"http か https のアドレスではありません"_qs;
    default:
        if (httpStatus >= 400)
            return u"サーバがエラーを返しました (HTTP "_qs + QString::number(httpStatus) + u')';
        return u"サーバと通信できません"_qs;
    }
}

QString PendingUpdateNotice(int count)
{
    QString folder = UpdateFolder();
    folder.chop(1);
    return QString::number(count) + u"個のアップデートファイルがあります\r\n" + QDir::toNativeSeparators(folder)
           + u" フォルダを確認してください\r\n";
}

QByteArray HttpGet(const QUrl& url, const std::atomic<bool>* stop, QIODevice* sink, qint64 maxBytes,
                   QDeadlineTimer deadline, int transferTimeoutMs)
{
    if (deadline.hasExpired())
        throw UpdateError(u"更新の確認の制限時間を過ぎました: "_qs + url.toDisplayString());
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    // What arrives waits in this buffer only until the next readyRead.
    reply->setReadBufferSize(256 * 1024);
    QByteArray body;
    QString writeError;
    bool stopped = false;
    qint64 received = 0;
    bool tooLarge = false;
    bool timedOut = false;
    QEventLoop loop;
    auto overLimit = [&](qint64 bytes) { return maxBytes >= 0 && bytes > maxBytes; };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        // A server that says the length up front is refused before a byte is stored.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && overLimit(length.toLongLong())) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (tooLarge)
            return;
        const QByteArray piece = reply->readAll();
        received += piece.size();
        if (overLimit(received)) {
            tooLarge = true;
            reply->abort();
        } else if (!sink) {
            body += piece;
        } else if (writeError.isEmpty() && sink->write(piece) != piece.size()) {
            writeError = SinkFailureText(*sink);
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer stopWatch;
    if (stop) {
        QObject::connect(&stopWatch, &QTimer::timeout, &loop, [&] {
            if (stop->load()) {
                stopped = true;
                reply->abort();
            }
        });
        stopWatch.start(100);
    }
    // The transfer time-out restarts with every byte; a server that sends one now and
    // then is ended by the deadline of the whole check.
    QTimer deadlineWatch;
    deadlineWatch.setSingleShot(true);
    if (!deadline.isForever()) {
        QObject::connect(&deadlineWatch, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            reply->abort();
        });
        deadlineWatch.start(std::chrono::milliseconds(qMax<qint64>(deadline.remainingTime(), 0)));
    }
    if (!reply->isFinished())
        loop.exec();
    stopWatch.stop();
    deadlineWatch.stop();
    // An aborted reply is closed: reading it would only earn a warning.
    const QByteArray rest = tooLarge || timedOut || !reply->isOpen() ? QByteArray() : reply->readAll();
    received += rest.size();
    tooLarge = tooLarge || overLimit(received);
    if (!tooLarge) {
        if (sink && writeError.isEmpty() && sink->write(rest) != rest.size())
            writeError = SinkFailureText(*sink);
        body += rest;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    if (timedOut)
        throw UpdateError(u"更新の確認の制限時間を過ぎたため中断しました: "_qs + url.toDisplayString());
    if (tooLarge)
        throw TooLargeError(url.toDisplayString() + u": 上限の " + SizeText(maxBytes)
                            + u" を超えるため受け取りをやめました");
    if (!writeError.isEmpty())
        throw UpdateError(writeError);
    if (stopped)
        throw UpdateError(u"更新の確認を止めました: "_qs + url.toDisplayString());
    if (error == QNetworkReply::OperationCanceledError)
        throw UpdateError(url.toDisplayString() + u" から受け取れません: "
                          + ReasonWithLibraryText(u"サーバから "_qs + QString::number((transferTimeoutMs + 999) / 1000) + u" 秒"
                                                      + u"のあいだ何も届かないため、受け取りをやめました",
                                                  errorText));
    if (error != QNetworkReply::NoError)
        throw UpdateError(url.toDisplayString() + u" から受け取れません: "
                          + ReasonWithLibraryText(NetworkProblem(error, status), errorText));
    return body;
}

UpdateCheckResult RunUpdateCheck(const QString& serverAddress, const QString& versionText, const QString& folder,
                                 const std::atomic<bool>* stop, const UpdateLimits& limits)
{
    UpdateCheckResult result;
    if (!StoreIsOpen())
        return result;
    const QDeadlineTimer deadline(limits.deadlineMs);
    Refusals refusals(result.refused);
    try {
        const Newest newest = NewestKnown();
        const QByteArray reply = HttpGet(ServerUrl(serverAddress, u"/yorukana/softver.php"_qs), stop, nullptr,
                                         limits.listBytes, deadline, limits.transferTimeoutMs);
        // The server answers in Shift_JIS, like every text the program exchanges.
        const QStringList lines = SplitLines(FromCp932(reply));
        try {
            result.added = RememberNewLines(lines, newest, limits, refusals);
        } catch (const StoreError& e) {
            result.failure = e.text();  // rolled back; the files of earlier rows may still come
        }

        const QStringList names = FilesNewerThan(versionText);
        if (names.isEmpty()) {
            refusals.finish();
            return result;
        }
        if (!EnsureFolder(folder))
            throw UpdateError(u"アップデートファイルを保存できません。"_qs + FolderFailureText(folder));
        int fetched = 0;
        int left = 0;
        for (const QString& name : names) {
            if (stop && stop->load())
                break;
            if (!IsPlainFileName(name)) {
                result.skipped << name;
                refusals.add(u"ファイル名として使えないため保存しません"_qs, name);
                continue;
            }
            const QString path = QDir(folder).filePath(name);
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                continue;
            if (fetched >= limits.downloads) {
                ++left;
                continue;
            }
            ++fetched;
            try {
                Download(ServerUrl(serverAddress, u"/yorukana/Download/" + name), path, stop, limits, deadline);
                result.downloaded << name;
            } catch (const TooLargeError& e) {
                // It would be too large again next time; the files after it still come.
                refusals.add(u"大きすぎるため保存しません"_qs, e.text());
            }
        }
        if (left > 0)
            refusals.add(u"一度にダウンロードするのは "_qs + QString::number(limits.downloads) + u" 件までです",
                         QString(u"残りの " + QString::number(left) + u" 件は次回の確認でダウンロードします"));
    } catch (const Error& e) {
        result.failure = e.text();
    }
    refusals.finish();
    return result;
}

}  // namespace yorukana
