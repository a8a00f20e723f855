#include "store/Store.h"

#include "platform/Cp932.h"
#include "platform/SystemText.h"
#include "store/MagazineData.h"
#include "store/MemberNumbers.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yorukana {
namespace {

QString ErrorText(sqlite3* db)
{
    return StoreFailureText(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

// The text of a failed sqlite3_exec: its own message when it gave one.
QString ExecErrorText(sqlite3* db, const char* error)
{
    return StoreFailureText(sqlite3_extended_errcode(db), QString::fromUtf8(error ? error : sqlite3_errmsg(db)));
}

QString SqliteProblem(int code, const QString& text)
{
    switch (code & 0xFF) {
    case SQLITE_ERROR:
        if (text.contains(u"syntax error") || text.contains(u"unrecognized token"))
            return u"SQL の書き方に誤りがあります"_qs;
        if (text.startsWith(u"no such column"))
            return u"その名前の項目がありません"_qs;
        if (text.startsWith(u"no such table"))
            return u"その名前の表がありません"_qs;
        if (text.startsWith(u"no such function") || text.startsWith(u"wrong number of arguments"))
            return u"その名前の関数がないか、引数の数が違います"_qs;
        if (text.startsWith(u"incomplete input"))
            return u"文が途中で終わっています"_qs;
        if (text.startsWith(u"mid:"))
            return u"mid の引数が正しくありません"_qs;
        if (text.contains(u"ambiguous column"))
            return u"どの表の項目か決められない名前があります"_qs;
        return u"文を実行できません"_qs;
    case SQLITE_AUTH: return u"ここでは使えない操作が含まれています"_qs;
    case SQLITE_BUSY: return u"ほかのプログラムがストアに書き込んでいて、待っても終わりませんでした"_qs;
    case SQLITE_LOCKED: return u"ストアが使用中です"_qs;
    case SQLITE_NOMEM: return u"メモリが足りません"_qs;
    case SQLITE_READONLY: return u"ストアに書き込めません"_qs;
    case SQLITE_INTERRUPT: return u"中断しました"_qs;
    case SQLITE_IOERR: return u"ストアのファイルの読み書きに失敗しました"_qs;
    case SQLITE_CORRUPT: return u"ストアのファイルが壊れています"_qs;
    case SQLITE_FULL: return u"ディスクに空きがありません"_qs;
    case SQLITE_CANTOPEN: return u"ストアのファイルを開けません"_qs;
    case SQLITE_PROTOCOL: return u"ストアのロックに失敗しました"_qs;
    case SQLITE_SCHEMA: return u"ストアの構造が変わりました。もう一度試してください"_qs;
    case SQLITE_TOOBIG: return u"値が大きすぎます"_qs;
    case SQLITE_CONSTRAINT: return u"ストアの決まりに合わない値です"_qs;
    case SQLITE_MISMATCH: return u"値の種類が合いません"_qs;
    case SQLITE_NOTADB: return u"ストアのファイルではありません"_qs;
    default: return u"ストアの操作に失敗しました"_qs;
    }
}

// SQLITE_ROW and SQLITE_DONE pass too, since they are results of a step and not errors. The
// message is the connection's last one, so call this before anything else touches the connection.
void Check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw StoreError(ErrorText(db));
}

// mid(text, start[, length]): 1-based, over characters.
void MidFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                           sqlite3_value_bytes(argv[0]));
    qint64 start = sqlite3_value_int64(argv[1]);
    if (start < 1) {
        sqlite3_result_error(context, "mid: start must be 1 or more", -1);
        return;
    }
    // Without a length the count of UTF-16 units is used. It is never less than the count of
    // characters, so the rest of the text is taken.
    qint64 length = argc > 2 ? sqlite3_value_int64(argv[2]) : text.size();
    if (length < 0) {
        sqlite3_result_error(context, "mid: length must not be negative", -1);
        return;
    }
    // Count code points, not UTF-16 units, so a character outside the BMP stays whole.
    qsizetype from = 0, chars = 1;
    while (from < text.size() && chars < start) {
        from += (text[from].isHighSurrogate() && from + 1 < text.size()) ? 2 : 1;
        ++chars;
    }
    // mid('abcdef', 3, 2): the first loop leaves from at 2, this one moves to to 4, and the result
    // is 'cd'. A start past the end leaves from at the size and gives an empty text, not an error.
    qsizetype to = from;
    for (qint64 n = 0; to < text.size() && n < length; ++n)
        to += (text[to].isHighSurrogate() && to + 1 < text.size()) ? 2 : 1;
    const QByteArray result = text.mid(from, to - from).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because result is gone when
    // this function returns.
    sqlite3_result_text(context, result.constData(), int(result.size()), SQLITE_TRANSIENT);
}

// In milliseconds: 300000, five minutes. Each thread has its own value, and connections it opens
// take it over.
thread_local int threadBusyTimeout = 5 * 60 * 1000;

}  // namespace

QString StoreFailureText(int resultCode, const QString& sqliteText)
{
    // The program's own texts (the triggers', the limits') are Japanese already.
    for (const QChar c : sqliteText)
        if (c.unicode() > 0x7F)
            return sqliteText;
    return ReasonWithLibraryText(SqliteProblem(resultCode, sqliteText), sqliteText);
}

class Connection {
public:
    // Migrate: for writing, but without switching the file to WAL, so a foreign file that
    // a transaction rolls back stays exactly as it was.
    enum class Mode { ReadOnly, Migrate, ReadWrite, Create };

    explicit Connection(const QString& path, Mode mode = Mode::ReadWrite)
    {
        // Nothing here reads SQLite's memory statistics, and keeping them takes a global
        // lock on every allocation. The setting must come before SQLite's first use.
        static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
        Q_UNUSED(configured);
        int flags = SQLITE_OPEN_NOMUTEX;
        flags |= mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
        if (mode == Mode::Create)
            flags |= SQLITE_OPEN_CREATE;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            const int error = errno;
            QString reason = PathProblem(path, error);
            if (reason.isEmpty())
                reason = SqliteProblem(rc, {});
            QString message = u"ストア "_qs + path + u" を開けません: "
                              + ReasonWithLibraryText(reason, QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
            sqlite3_close(db_);
            db_ = nullptr;
            throw StoreError(message);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, threadBusyTimeout);
        // Double-quoted text is a string, never an identifier.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        for (int args : {2, 3})
            sqlite3_create_function_v2(db_, "mid", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, MidFunction,
                                       nullptr, nullptr, nullptr);
        if (mode == Mode::ReadOnly || mode == Mode::Migrate)
            return;  // a look before anything in the file may change
        try {
            run("PRAGMA journal_mode=WAL");
            run("PRAGMA synchronous=NORMAL");
            run("PRAGMA foreign_keys=OFF");
        } catch (...) {
            sqlite3_close_v2(db_);
            throw;
        }
    }
    ~Connection() { sqlite3_close_v2(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void run(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            QString message = ExecErrorText(db_, error);
            sqlite3_free(error);
            throw StoreError(message);
        }
    }

    sqlite3* handle() const { return db_; }
    // The value of storeGeneration this connection was opened for; StoreConnection() sets it and
    // replaces the connection once the two differ.
    quint64 generation = 0;

private:
    sqlite3* db_ = nullptr;
};

namespace {

// Guards storePath. The generation is atomic so that StoreConnection() can test it on each call
// without taking this lock.
QMutex storeMutex;
QString storePath;
std::atomic<quint64> storeGeneration{0};

// Shared with the transactions begun on it, so a transaction can still roll back on its
// own connection after the store was closed or reopened.
thread_local std::shared_ptr<Connection> threadConnection;
// How many transactions are open on this thread. While it is above zero, StoreConnection() refuses
// to swap the connection.
thread_local int threadTransactions = 0;

// Outside single-quoted text, "..." becomes '...' with inner apostrophes doubled; a
// doubled "" inside it stands for one double quote, as in single-quoted text.
QString RewriteDoubleQuotes(const QString& sql)
{
    if (!sql.contains(u'"'))
        return sql;
    QString out;
    out.reserve(sql.size() + 8);
    // "it's" becomes 'it''s', and "a""b" becomes 'a"b'. Text already in single quotes passes
    // unchanged, double quotes included.
    enum { Plain, Single, Double } state = Plain;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        switch (state) {
        case Plain:
            if (c == u'\'') state = Single;
            else if (c == u'"') { state = Double; out += u'\''; continue; }
            out += c;
            break;
        case Single:
            if (c == u'\'') state = Plain;  // a doubled '' re-enters Single on the next char
            out += c;
            break;
        case Double:
            // The doubled quote must be looked for before the closing one, or the first half of ""
            // would end the text.
            if (c == u'"' && i + 1 < sql.size() && sql[i + 1] == u'"') { out += c; ++i; continue; }
            if (c == u'"') { state = Plain; out += u'\''; continue; }
            if (c == u'\'') out += u'\'';
            out += c;
            break;
        }
    }
    return out;
}

QString openingNotice;  // of the last opening on any thread; under storeMutex

// Brings an older store up to the newest version in one transaction: either every step
// and the new version are kept, or the file is as it was. What a step noted goes to the
// log of renumbered members once the new version is kept; returns what to tell the user
// about it, or empty text.
QString MigrateStore(const QString& path)
{
    Connection c(path, Connection::Mode::Migrate);
    c.run("BEGIN IMMEDIATE");
    int version = 0;
    QStringList notes;
    try {
        // Another process may have brought it up to date meanwhile, or further.
        version = StoreVersionOf(c.handle());
        if (version > NewestStoreVersion())
            throw StoreError(NewerStoreText(version));
        notes = ApplyMigrations(c.handle(), version);
        ValidateSchema(c.handle(), NewestStoreVersion());
        c.run("COMMIT");
    } catch (...) {
        sqlite3_exec(c.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (notes.isEmpty())
        return {};
    const QString occasion = u"ストアを版 "_qs + QString::number(std::max(version, 1)) + u" から版 "
        + QString::number(NewestStoreVersion()) + u" に更新したとき";
    return RenumberingNotice(occasion, notes);
}

// The store holds members' names and addresses: its file is the user's alone, whatever
// the umask. SQLite gives the WAL and shared-memory files the mode of the store file.
void CreatePrivateFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw StoreError(u"ストアを作成できません: " + path + u": "
                         + ReasonWithLibraryText(PathProblem(path, error), QString::fromLocal8Bit(strerror(error))));
    }
    ::close(fd);
}

// The empty suffix is the store file itself. Files that do not exist are passed over, as the
// result of remove is not looked at.
void RemoveStoreFiles(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

}  // namespace

void CreateStore(const QString& path)
{
    if (QFileInfo::exists(path))
        throw StoreError(u"ストアがすでにあります: " + path);
    // Made under a temporary name and linked into place only when whole, so a failure
    // (a full disk) never leaves a half-made store behind, and a store that appeared in
    // the meantime is never replaced.
    const QString temporary = path + u".new-" + QString::number(QCoreApplication::applicationPid());
    QFile::remove(temporary);
    try {
        CreatePrivateFile(temporary);
        Connection c(temporary, Connection::Mode::Create);
        c.run("BEGIN");
        c.run(FirstVersionSql().toUtf8().constData());
        ApplyMigrations(c.handle(), 1);
        c.run("COMMIT");
        c.run("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (...) {
        RemoveStoreFiles(temporary);
        throw;
    }
    const QByteArray from = QFile::encodeName(temporary), to = QFile::encodeName(path);
    const int linked = ::link(from.constData(), to.constData());
    const int error = errno;
    RemoveStoreFiles(temporary);
    if (linked != 0)
        throw StoreError(u"ストアを作成できません: " + path + u": "
                         + ReasonWithLibraryText(ErrnoReason(error), QString::fromLocal8Bit(strerror(error))));
}

// Affects the calling thread alone: its present connection at once, and those it opens later
// through threadBusyTimeout.
void SetThreadBusyTimeout(int milliseconds)
{
    threadBusyTimeout = milliseconds;
    if (threadConnection)
        sqlite3_busy_timeout(threadConnection->handle(), milliseconds);
}

void OpenStore(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw StoreError(u"ストアがありません: " + path);
    int version;
    {
        // Looked at read-only first: a foreign file, or a store of a newer program, is
        // refused before anything in it changes (opening for writing would switch it to WAL).
        Connection c(path, Connection::Mode::ReadOnly);
        version = StoreVersionOf(c.handle());
        if (version > NewestStoreVersion())
            throw StoreError(NewerStoreText(version));
        ValidateSchema(c.handle(), version);
    }
    QString notice;
    if (version < NewestStoreVersion())
        notice = MigrateStore(path);
    QMutexLocker lock(&storeMutex);
    openingNotice = notice;
    storePath = path;
    ++storeGeneration;
    threadConnection.reset();
}

void CloseStore()
{
    threadConnection.reset();
    QMutexLocker lock(&storeMutex);
    storePath.clear();
    ++storeGeneration;
}

// The store stays open for the process. This thread's next StoreConnection() opens a new
// connection, or throws if a transaction is under way.
void CloseThreadConnection()
{
    threadConnection.reset();
}

QString OpeningNotice()
{
    QMutexLocker lock(&storeMutex);
    return openingNotice;
}

bool StoreIsOpen()
{
    QMutexLocker lock(&storeMutex);
    return !storePath.isEmpty();
}

QString StorePath()
{
    QMutexLocker lock(&storeMutex);
    return storePath;
}

sqlite3* StoreConnection()
{
    // Read before the path. If the store is reopened in between, the new connection carries the
    // older number and is replaced at the next call; in the other order, a connection to the old
    // path could pass as current.
    const quint64 generation = storeGeneration.load();
    if (!threadConnection || threadConnection->generation != generation) {
        // Statements inside a transaction must run on the transaction's connection; a
        // fresh one would commit them one by one.
        if (threadTransactions > 0)
            throw StoreError(u"トランザクションの途中でストアが閉じられたか開き直されました。変更は取り消されます。"_qs);
        threadConnection.reset();
        const QString path = StorePath();
        if (path.isEmpty())
            throw StoreError(u"ストアが開かれていません。"_qs);
        threadConnection = std::make_shared<Connection>(path);
        threadConnection->generation = generation;
    }
    return threadConnection->handle();
}

// ---- Query ----

Query::Query() = default;

Query::~Query()
{
    sqlite3_finalize(statement_);
}

// The prepared statement is kept, so building the same text again on the same connection still
// reuses it.
void Query::clear()
{
    close();
    lines_.clear();
    textChanged_ = true;
    clearBindings();
}

Query& Query::add(const QString& line)
{
    lines_.append(line);
    textChanged_ = true;
    return *this;
}

void Query::setText(const QString& text)
{
    lines_ = QStringList{text};
    textChanged_ = true;
}

QString Query::text() const
{
    return lines_.join(u'\n');
}

Query::Parameter& Query::parameter(int position)
{
    // Parameters bound in order sit at their own index.
    if (position >= 1 && position <= qsizetype(parameters_.size())) {
        // Bound in the order 1, 2, 3, position 2 sits at index 1 and is found here. If 3 was bound
        // first it sits at index 0, and the loop below finds it.
        Parameter& p = parameters_[size_t(position - 1)];
        if (p.position == position && p.name.isEmpty())
            return p;
    }
    for (Parameter& p : parameters_)
        if (p.position == position && p.name.isEmpty())
            return p;
    Parameter& p = parameters_.emplace_back();
    p.position = position;
    return p;
}

// The name is handed to SQLite as it is, so it must include its prefix, as in ":name".
Query::Parameter& Query::parameter(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    for (Parameter& p : parameters_)
        if (p.name == utf8)
            return p;
    Parameter& p = parameters_.emplace_back();
    p.name = utf8;
    return p;
}

void Query::setText(Parameter& p, QStringView text)
{
    // UTF-8 as QString::toUtf8 writes it (a lone surrogate becomes "?"), so a text is
    // stored alike however it was bound.
    const quint8 free = p.held == 0 ? 1 : 0;
    // Two buffers take turns because SQLite reads the bound one in place. After buffer 0 was
    // bound, new texts go to buffer 1, however often they are set, until the next bindAll(); an
    // open statement is not disturbed.
    QByteArray& out = p.text[free];
    const char16_t* from = text.utf16();
    const qsizetype n = text.size();
    out.resize(n * 3);  // a pair of surrogates takes 4 bytes, anything else at most 3 per unit
    auto* to = reinterpret_cast<uchar*>(out.data());
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t u = from[i];
        if (u < 0x80) {
            *to++ = uchar(u);
        } else if (u < 0x800) {
            *to++ = uchar(0xC0 | u >> 6);
            *to++ = uchar(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(from[i + 1])) {
            // D83D DE00 joins to U+1F600 and is written as F0 9F 98 80. The ++i consumes the
            // second half of the pair.
            const char32_t c = QChar::surrogateToUcs4(char16_t(u), from[++i]);
            *to++ = uchar(0xF0 | c >> 18);
            *to++ = uchar(0x80 | (c >> 12 & 0x3F));
            *to++ = uchar(0x80 | (c >> 6 & 0x3F));
            *to++ = uchar(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            *to++ = '?';
        } else {
            *to++ = uchar(0xE0 | u >> 12);
            *to++ = uchar(0x80 | (u >> 6 & 0x3F));
            *to++ = uchar(0x80 | (u & 0x3F));
        }
    }
    out.truncate(to - reinterpret_cast<uchar*>(out.data()));
    p.latest = free;
    p.kind = Parameter::Kind::Text;
}

// Bool and the listed integer types are bound as integers. Other types go in as text, among them
// double and unsigned 64-bit values, so 1.5 is bound as the text "1.5".
void Query::setValue(Parameter& p, const QVariant& value)
{
    if (value.isNull()) {
        p.kind = Parameter::Kind::Null;
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        p.kind = Parameter::Kind::Integer;
        p.integer = value.toLongLong();
        break;
    case QMetaType::QString:
        setText(p, *static_cast<const QString*>(value.constData()));
        break;
    default:
        setText(p, value.toString());
    }
}

void Query::bind(const QString& name, const QVariant& value)
{
    setValue(parameter(name), value);
}

void Query::bind(int position, const QVariant& value)
{
    setValue(parameter(position), value);
}

void Query::bindNull(const QString& name)
{
    parameter(name).kind = Parameter::Kind::Null;
}

void Query::bindText(int position, QStringView text)
{
    setText(parameter(position), text);
}

void Query::bindInteger(int position, qint64 value)
{
    Parameter& p = parameter(position);
    p.kind = Parameter::Kind::Integer;
    p.integer = value;
}

void Query::bindNull(int position)
{
    parameter(position).kind = Parameter::Kind::Null;
}

void Query::clearBindings()
{
    // The parameters stay, unset: a statement still open reads its texts in place.
    for (Parameter& p : parameters_)
        p.kind = Parameter::Kind::Unset;
}

void Query::prepare()
{
    close();
    sqlite3* db = StoreConnection();
    // A statement run row after row is reused without building its text again.
    if (statement_ && !textChanged_ && preparedOn_ == db) {
        // SQLite refuses to bind to a statement that has been stepped and not reset. A reset keeps
        // the old bindings, which bindAll() then overwrites.
        sqlite3_reset(statement_);
        bindAll();
        return;
    }
    const QString sql = text();
    textChanged_ = false;
    // The text was touched but may have come out the same, as after clear() and the same add()
    // calls. Comparing it saves compiling the statement again.
    if (statement_ && preparedText_ == sql && preparedOn_ == db) {
        sqlite3_reset(statement_);
    } else {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        const QByteArray utf8 = RewriteDoubleQuotes(sql).toUtf8();
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement_, &tail);
        if (rc != SQLITE_OK)
            throw StoreError(ErrorText(db));
        // SQLite reports success but returns no statement for an empty text or one holding only a
        // comment.
        if (!statement_)
            throw StoreError(u"実行する文がありません。"_qs);
        // One text is one statement: anything after it would otherwise be dropped
        // without a word, or run by someone who splits the text later.
        const QString rest = QString::fromUtf8(tail, utf8.constData() + utf8.size() - tail).trimmed();
        // "select 1;" leaves nothing after the semicolon and passes. Only white space is trimmed,
        // so even a comment after the semicolon is refused.
        if (!rest.isEmpty()) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
            throw StoreError(u"ひとつの文の後に続くテキストは実行できません: " + rest);
        }
        preparedText_ = sql;
        preparedOn_ = db;
    }
    bindAll();
}

void Query::bindAll()
{
    sqlite3* db = preparedOn_;
    // Every parameter ever bound is bound again, an unset one to NULL, so a reused
    // statement needs no clearing first.
    for (Parameter& p : parameters_) {
        int index = p.position;
        if (!p.name.isEmpty())
            index = sqlite3_bind_parameter_index(statement_, p.name.constData());
        // A parameter left from an earlier text may not occur in this one, so an unset one that is
        // not found is skipped. One that has a value must exist: a missing name throws below, and
        // a position out of range fails in Check().
        if (p.kind == Parameter::Kind::Unset) {
            if (index >= 1 && index <= sqlite3_bind_parameter_count(statement_))
                sqlite3_bind_null(statement_, index);
            continue;
        }
        if (index == 0 && !p.name.isEmpty())
            throw StoreError(u"no parameter " + QString::fromUtf8(p.name) + u" in: " + preparedText_);
        int rc;
        switch (p.kind) {
        case Parameter::Kind::Integer:
            rc = sqlite3_bind_int64(statement_, index, p.integer);
            break;
        case Parameter::Kind::Text: {
            const QByteArray& text = p.text[p.latest];
            // SQLITE_STATIC means SQLite does not copy, so the buffer must stay unchanged until
            // the parameter is bound again; held records which one that is. An empty text is bound
            // as '' and not NULL, since constData() is never null.
            rc = sqlite3_bind_text(statement_, index, text.constData(), int(text.size()), SQLITE_STATIC);
            p.held = p.latest;
            break;
        }
        default:
            rc = sqlite3_bind_null(statement_, index);
        }
        Check(db, rc);
    }
}

void Query::step()
{
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        eof_ = false;
    } else if (rc == SQLITE_DONE) {
        eof_ = true;
    } else {
        // Marked as closed before throwing, so close() does not reset again and next() does
        // nothing. The message is taken before the reset.
        eof_ = true;
        open_ = false;
        QString message = ErrorText(preparedOn_);
        sqlite3_reset(statement_);
        throw StoreError(message);
    }
}

void Query::open()
{
    prepare();
    open_ = true;
    step();
}

// Does nothing past the last row: another sqlite3_step after SQLITE_DONE would start the statement
// over.
void Query::next()
{
    if (!open_ || eof_)
        return;
    step();
}

// Ends the read and the locks it holds but keeps the statement for the next prepare(). With eof_
// set, text(), integer() and value() throw until the query is opened again.
void Query::close()
{
    if (statement_ && open_)
        sqlite3_reset(statement_);
    open_ = false;
    eof_ = true;
}

int Query::execute()
{
    prepare();
    int rc;
    while ((rc = sqlite3_step(statement_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        QString message = ErrorText(preparedOn_);
        sqlite3_reset(statement_);
        throw StoreError(message);
    }
    // Rows changed by triggers are not counted. After a statement other than INSERT, UPDATE or
    // DELETE, this is still the count of the last such statement on the connection.
    const int changed = sqlite3_changes(preparedOn_);
    sqlite3_reset(statement_);
    return changed;
}

int Query::fieldCount() const
{
    return statement_ ? sqlite3_column_count(statement_) : 0;
}

QString Query::fieldName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(statement_, column));
}

// Ignores case and returns the first match when two columns share a name; -1 when there is none or
// nothing is prepared.
int Query::fieldIndex(const QString& name) const
{
    const int n = fieldCount();
    for (int i = 0; i < n; ++i)
        if (fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Query::requireField(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw StoreError(u"no field " + name + u" in: " + preparedText_);
    return i;
}

// Answers true when there is no current row, where text(), integer() and value() throw.
bool Query::isNull(int column) const
{
    return eof_ || sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

QString Query::text(int column) const
{
    if (eof_)
        throw StoreError(u"no current row"_qs);
    // The text must be fetched before its size, because fetching may convert the value to UTF-8
    // and change the byte count. NULL gives a null QString, an empty text an empty one that is not
    // null.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(statement_, column)) : QString();
}

void Query::appendText(int column, QString& out) const
{
    if (eof_)
        throw StoreError(u"no current row"_qs);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    if (!data)
        return;
    if (IsAsciiBytes(QByteArrayView(data, size)))
        out.append(QLatin1StringView(data, size));
    else
        out.append(QString::fromUtf8(data, size));
}

qint64 Query::integer(int column) const
{
    if (eof_)
        throw StoreError(u"no current row"_qs);
    // SQLite reads NULL as 0 here; a caller that must tell the two apart asks isNull() first.
    return sqlite3_column_int64(statement_, column);
}

QVariant Query::value(int column) const
{
    if (eof_)
        throw StoreError(u"no current row"_qs);
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(statement_, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(statement_, column));
    default: return QVariant(text(column));
    }
}

// Goes by the type the table declares, not by the value in the row. An expression such as max(x)
// has no declared type and gives false.
bool Query::isIntegerColumn(int column) const
{
    const char* declared = sqlite3_column_decltype(statement_, column);
    return declared && QByteArray(declared).toUpper().startsWith("INT");
}

// ---- Transaction ----

Transaction::Transaction()
{
    StoreConnection();
    connection_ = threadConnection;
    // Inside another transaction of this thread: a savepoint of it, so that work which
    // keeps its own steps together (adding a member) also runs within a caller's larger
    // one. Else immediate: take the write lock now, so two threads never both hold a read
    // transaction that each wants to upgrade, and a number read inside stays free.
    if (threadTransactions > 0)
        savepoint_ = "nested" + QByteArray::number(threadTransactions);
    const QByteArray begin = savepoint_.isEmpty() ? QByteArray("BEGIN IMMEDIATE") : "SAVEPOINT " + savepoint_;
    char* error = nullptr;
    if (sqlite3_exec(connection_->handle(), begin.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        QString message = ExecErrorText(connection_->handle(), error);
        sqlite3_free(error);
        connection_.reset();
        throw StoreError(message);
    }
    ++threadTransactions;
}

Transaction::~Transaction()
{
    if (!done_)
        rollback();
}

void Transaction::rollback() noexcept
{
    if (done_ || !connection_)
        return;
    if (savepoint_.isEmpty()) {
        sqlite3_exec(connection_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        const QByteArray undo = "ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_;
        sqlite3_exec(connection_->handle(), undo.constData(), nullptr, nullptr, nullptr);
    }
    done_ = true;
    --threadTransactions;
    connection_.reset();
}

void Transaction::commit()
{
    if (done_)
        throw StoreError(u"トランザクションはすでに終わっています。"_qs);
    if (threadConnection != connection_ || connection_->generation != storeGeneration.load()) {
        rollback();
        throw StoreError(u"トランザクションの途中でストアが閉じられたか開き直されたため、変更を取り消しました。"_qs);
    }
    const QByteArray end = savepoint_.isEmpty() ? QByteArray("COMMIT") : "RELEASE " + savepoint_;
    char* error = nullptr;
    if (sqlite3_exec(connection_->handle(), end.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        QString message = ExecErrorText(connection_->handle(), error);
        sqlite3_free(error);
        rollback();
        throw StoreError(message);
    }
    done_ = true;
    --threadTransactions;
    connection_.reset();
}

DurableCommits::DurableCommits()
{
    StoreConnection();
    connection_ = threadConnection;
    connection_->run("PRAGMA synchronous=FULL");
}

DurableCommits::~DurableCommits()
{
    try {
        connection_->run("PRAGMA synchronous=NORMAL");
    } catch (const StoreError&) {
        // The connection keeps waiting for the disk at each commit: slower, never wrong.
    }
}

ReadTransaction::ReadTransaction()
{
    StoreConnection();
    if (threadTransactions > 0)
        return;
    connection_ = threadConnection;
    // A deferred transaction takes its snapshot at its first read: read at once, so that the
    // moment is the scope's beginning.
    char* error = nullptr;
    if (sqlite3_exec(connection_->handle(), "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, &error)
        != SQLITE_OK) {
        QString message = ExecErrorText(connection_->handle(), error);
        sqlite3_free(error);
        sqlite3_exec(connection_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        connection_.reset();
        throw StoreError(message);
    }
    ++threadTransactions;
}

ReadTransaction::~ReadTransaction()
{
    if (!connection_)
        return;
    // Nothing was written: ending it either way only lets the snapshot go.
    sqlite3_exec(connection_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    --threadTransactions;
}

void ExecuteSql(const QString& sql)
{
    Query q;
    q.setText(sql);
    q.execute();
}

// An invalid QVariant means that the SQL has no parameter. No row and a NULL both give 0, which
// the Next... functions build on.
qint64 SelectInteger(const QString& sql, const QVariant& parameter)
{
    Query q;
    q.setText(sql);
    if (parameter.isValid())
        q.bind(1, parameter);
    q.open();
    return q.eof() ? 0 : q.integer(0);
}

// It's "ok" is stored as It\~s \^ok\^, so the stored text holds neither kind of quote.
QString EncodeStoredBody(const QString& body)
{
    QString out = body;
    out.replace(u'\'', u"\\~"_qs);
    out.replace(u'"', u"\\^"_qs);
    return out;
}

QString DecodeStoredBody(const QString& stored)
{
    QString out = stored;
    out.replace(u"\\~"_qs, u"'"_qs);
    out.replace(u"\\^"_qs, u"\""_qs);
    return out;
}

int NextMagIdx()
{
    return HighestMagazineNumber() + 1;
}

int NextUserIdx(int magIdx)
{
    return int(SelectInteger(u"select max(ifnull((select max(UserIdx) from MagUser where MagIdx = ?1), 0),"
                             u" ifnull((select max(UserIdx) from ConsentEvent where MagIdx = ?1), 0))"_qs,
                             magIdx))
        + 1;
}

int NextMagCnt()
{
    return int(SelectInteger(u"select max(MagCnt) from MagInfo"_qs)) + 1;
}

int NextUpdateKey()
{
    Query q;
    q.setText(u"select max(key2) from CommonTBL where key1 = 1000"_qs);
    q.open();
    // Counting starts at 0 here. The NULL of an empty selection must be caught first, since
    // integer() would read it as 0 and the result would be 1.
    return q.isNull(0) ? 0 : int(q.integer(0)) + 1;
}

void CheckNumberRanges()
{
    constexpr qint64 kInt32Min = -2147483648LL;
    constexpr qint64 kInt32Max = 2147483647LL;
    for (const TableDef& t : StoreSchema()) {
        QStringList bad;
        for (const ColumnDef& c : t.columns)
            if (QLatin1String(c.kind) == QLatin1String("integer")) {
                const QString col = QString::fromLatin1(c.name);
                // The type test catches a value like 1.5, which lies within the range. NULL is
                // allowed: its type is listed, and NOT BETWEEN gives NULL for it, which does not
                // count as a match.
                bad << u"typeof(" + col + u") NOT IN ('integer', 'null') OR " + col + u" NOT BETWEEN "
                        + QString::number(kInt32Min) + u" AND " + QString::number(kInt32Max);
            }
        // Without integer columns the WHERE below would be empty and the statement invalid.
        if (bad.isEmpty())
            continue;
        const QString table = QString::fromLatin1(t.name);
        if (SelectInteger(u"SELECT count(*) FROM " + table + u" WHERE " + bad.join(u" OR ")) > 0)
            throw StoreError(NumberRangeText(table));
    }
}

QString NumberRangeText(const QString& table)
{
    return table + u": 数値の列に整数でない値か、範囲 (-2147483648 から 2147483647) を超える値は保存できません。";
}

QString NoMemberNumberText()
{
    return u"メンバー番号が上限 (2147483647) に達したため、メンバーを追加できません。"_qs;
}

TriggersOff::TriggersOff() : db_(StoreConnection())
{
    // The old setting is kept so that a scope inside another leaves triggers off when it ends. The
    // setting belongs to this connection, which must stay open until the destructor has restored
    // it.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &was_);  // -1 only asks
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
}

TriggersOff::~TriggersOff()
{
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, was_, nullptr);
}

QStringList StoreTables()
{
    QStringList names;
    for (const TableDef& t : StoreSchema())
        names << QString::fromLatin1(t.name);
    return names;
}

// Matches the table name without regard to case and returns the columns in the order of the
// schema; an unknown table gives an empty list.
QStringList StoreColumns(const QString& table)
{
    for (const TableDef& t : StoreSchema())
        if (table.compare(QString::fromLatin1(t.name), Qt::CaseInsensitive) == 0) {
            QStringList names;
            for (const ColumnDef& c : t.columns)
                names << QString::fromLatin1(c.name);
            return names;
        }
    return {};
}

}  // namespace yorukana
