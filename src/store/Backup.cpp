#include "store/Backup.h"

#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "platform/SystemText.h"
#include "platform/TextFile.h"
#include "store/Authorizer.h"
#include "store/ConsentRecord.h"
#include "store/MagazineData.h"
#include "store/MemberLimits.h"
#include "store/MemberNumbers.h"
#include "store/Preferences.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace yorukana {
namespace {

constexpr qsizetype kChunkChars = 1 << 15;  // small enough to stay off mmap for every chunk
constexpr qsizetype kReadBytes = 1 << 16;
const QByteArray kUtf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

// A backup of this form begins with a marker and ends with the number of rows of each
// table. Both are statements that delete nothing (a literal compared with another), so a
// reader of the older form, ours of before or the original program's, runs them without
// effect; this reader checks them and runs neither. A file with the marker whose rows do
// not add up to its counts was cut, and is refused.
const QString kMarker = u"delete from Magzine where 'yorukana backup 2' = '';"_qs;
const QString kCountsHead = u"delete from Magzine where 'rows "_qs;
const QString kCountsTail = u"' = '';"_qs;

QString CountsLine(const std::vector<std::pair<QString, qint64>>& counts)
{
    QStringList parts;
    for (const auto& [table, rows] : counts)
        parts << table + u'=' + QString::number(rows);
    return kCountsHead + parts.join(u',') + kCountsTail;
}

// The counts of a counts line by table in lower case, or nullopt when the statement is
// none.
std::optional<std::map<QString, qint64>> ParseCountsLine(const QString& statement)
{
    const QString text = statement.trimmed();
    if (!text.startsWith(kCountsHead) || !text.endsWith(kCountsTail))
        return std::nullopt;
    static const QRegularExpression part(u"^([A-Za-z_][A-Za-z0-9_]*)=([0-9]{1,18})$"_qs);
    std::map<QString, qint64> counts;
    const QString list = text.sliced(kCountsHead.size(), text.size() - kCountsHead.size() - kCountsTail.size());
    for (const QString& entry : list.split(u',', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = part.match(entry);
        if (!m.hasMatch())
            return std::nullopt;
        counts[m.captured(1).toLower()] = m.captured(2).toLongLong();
    }
    return counts;
}

// A statement past the limit: no backup holds one, so the file is not a backup (a wrong
// file chosen, or one damaged), and reading on would only fill memory.
RestoreError StatementTooLong(const QString& statement, qsizetype line)
{
    return RestoreError(statement,
                        u"文が長すぎます (" + QString::number(kMaxBackupStatement)
                            + u" 文字を超えています)。バックアップが書く文ではありません。",
                        line);
}

QString EndsMidStatementText()
{
    return u"ファイルが文の途中で終わっています。"_qs;
}

// The line that empties a table; the member table is spelt "Maguser" there, as files
// written before this program spell it.
QString DeleteLine(const QString& table)
{
    return u"delete from " + (table == u"MagUser" ? u"Maguser"_qs : table) + u';';
}

void AppendQuoted(QString& out, const QString& text)
{
    out += u'\'';
    qsizetype from = 0;
    for (qsizetype at; (at = text.indexOf(u'\'', from)) >= 0; from = at + 1) {
        out += QStringView(text).mid(from, at + 1 - from);
        out += u'\'';
    }
    out += QStringView(text).mid(from);
    out += u'\'';
}

// Thrown inside the writer when a character would not read back from Shift_JIS as itself.
struct NeedsUtf8 {};

class BackupWriter {
public:
    BackupWriter(const QString& path, bool utf8) : file_(path), utf8_(utf8)
    {
        if (!file_.open(QIODevice::WriteOnly))
            throw FileError(FileFailureText(u"書き込めません"_qs, path, file_));
        // A backup holds members' names and addresses: the user's alone, whatever the
        // umask or the mode of a file it replaces.
        if (!file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw FileError(FileFailureText(u"自分だけが読めるようにできません"_qs, path, file_));
        if (utf8_)
            write(kUtf8Mark);
        buffer_.reserve(kChunkChars + 4096);
    }

    void line(const QString& text)
    {
        buffer_ += text;
        buffer_ += u"\r\n";
        if (buffer_.size() >= kChunkChars)
            flush();
    }
    QString& buffer() { return buffer_; }
    void endLine()
    {
        buffer_ += u"\r\n";
        if (buffer_.size() >= kChunkChars)
            flush();
    }

    void commit()
    {
        flush();
        // A failed last write shows at the flush; the commit alone would say yes.
        if (!file_.flush() || !file_.commit())
            throw FileError(FileFailureText(u"書き込めません"_qs, file_.fileName(), file_));
    }

private:
    void flush()
    {
        if (buffer_.isEmpty())
            return;
        if (utf8_)
            bytes_ = buffer_.toUtf8();
        // Shift_JIS only when reading it back gives every character as it was: ¥ would
        // come back as a backslash, 〜 as ～.
        else if (!TryToCp932(buffer_, Cp932Fit::SameOnReading, bytes_))
            throw NeedsUtf8{};
        write(bytes_);
        buffer_.resize(0);  // keeps the capacity
    }
    void write(const QByteArray& bytes)
    {
        if (file_.write(bytes) != bytes.size())
            throw FileError(FileFailureText(u"書き込めません"_qs, file_.fileName(), file_));
    }

    QSaveFile file_;
    bool utf8_;
    QString buffer_;
    QByteArray bytes_;
};

qint64 CountAllRows()
{
    qint64 total = 0;
    for (const QString& table : StoreTables())
        total += SelectInteger(u"select count(*) from " + table);
    return total;
}

// The limit of a member's text column, or 0 for a column without one.
qsizetype MemberTextLimit(const QString& table, const QString& column)
{
    if (table.compare(u"MagUser", Qt::CaseInsensitive) != 0)
        return 0;
    if (column.compare(u"UserName", Qt::CaseInsensitive) == 0)
        return kMemberNameLimit;
    if (column.compare(u"UserAdrs", Qt::CaseInsensitive) == 0)
        return kMemberAddressLimit;
    if (column.compare(u"url", Qt::CaseInsensitive) == 0)
        return kMemberUrlLimit;
    return 0;
}

// The text cut to `limit` characters, a surrogate pair kept whole.
QString CutToCharacters(const QString& text, qsizetype limit)
{
    qsizetype units = 0;
    for (qsizetype characters = 0; units < text.size() && characters < limit; ++characters)
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

// Returns how many member rows were written with texts cut to their limits.
int WriteTables(BackupWriter& out, const BackupProgress& progress)
{
    const qint64 total = progress ? CountAllRows() : 0;
    qint64 done = 0;
    int cutRows = 0;
    std::vector<std::pair<QString, qint64>> counts;
    out.line(kMarker);
    for (const QString& table : StoreTables()) {
        out.line(DeleteLine(table));
        qint64& written = counts.emplace_back(table, 0).second;
        Query q;
        q.setText(u"select * from " + table);
        q.open();
        const int columns = q.fieldCount();
        QStringList names;
        std::vector<ColumnKind> kinds;
        std::vector<qsizetype> limits;
        for (int c = 0; c < columns; ++c) {
            names << q.fieldName(c);
            kinds.push_back(q.isIntegerColumn(c) ? ColumnKind::Integer : ColumnKind::Text);
            limits.push_back(MemberTextLimit(table, names.last()));
        }
        const QString head = u"insert into " + table + u" (" + names.join(u',') + u") values(";
        for (; !q.eof(); q.next()) {
            QString& line = out.buffer();
            const qsizetype start = line.size();
            const auto append = [&](bool cut) {
                line += head;
                for (int c = 0; c < columns; ++c) {
                    if (c)
                        line += u',';
                    const QVariant value = q.value(c);
                    if (value.isNull())
                        line += u"NULL";
                    else if (value.typeId() == QMetaType::LongLong)
                        line += QString::number(value.toLongLong());
                    else if (kinds[size_t(c)] == ColumnKind::Text && cut && limits[size_t(c)] > 0)
                        AppendQuoted(line, CutToCharacters(value.toString(), limits[size_t(c)]));
                    else if (kinds[size_t(c)] == ColumnKind::Text)
                        AppendQuoted(line, value.toString());
                    else
                        line += FormatBackupValue(kinds[size_t(c)], value);
                }
                line += u");";
            };
            append(false);
            if (line.size() - start > kMaxBackupStatement
                && std::any_of(limits.begin(), limits.end(), [](qsizetype limit) { return limit > 0; })) {
                // A member text stored before the limits came, too long for any statement
                // a restore reads: the member is kept with the text cut, rather than the
                // whole store left without a backup.
                line.truncate(start);
                append(true);
                ++cutRows;
            }
            if (line.size() - start > kMaxBackupStatement)
                throw Error(u"表 " + table + u" に、バックアップの一文の上限 (" + QString::number(kMaxBackupStatement)
                            + u" 文字) を超える行があるため、バックアップできません。");
            out.endLine();
            ++written;
            if (progress && (++done & 0x3FF) == 0)
                progress(done, total);
        }
    }
    out.line(CountsLine(counts));
    if (progress)
        progress(total, total);
    return cutRows;
}

// Cuts text into statements: a statement ends at a ";" that is the last character of its
// line and stands outside quoted text; a ";" outside quoted text before that marks a
// statement that holds several. Quoted text is kept exactly as the file has it,
// line breaks included; line breaks between statements are dropped. Lines are counted
// as the file has them (CR LF, LF or CR), so every statement knows the line it starts on.
class StatementSplitter {
public:
    template <typename Complete>
    void feed(QStringView text, Complete&& complete)
    {
        const QChar* const begin = text.data();
        const QChar* p = begin;
        const QChar* const end = p + text.size();
        const QChar* run = p;  // read but not yet in buffer_
        while (p < end) {
            if (inStatement_ && !semicolon_) {
                // Within a statement only quotes, ";" and line ends matter: the rest, most
                // of a backup, passes with one test each.
                while (p < end && !Notable(p->unicode()))
                    ++p;
                if (p == end)
                    break;
            }
            const char16_t c = p->unicode();
            const bool lineEnd = c == u'\n' || c == u'\r';
            if (lineEnd && (c == u'\r' || (p > begin ? p[-1].unicode() : last_) != u'\r'))
                ++lineEnds_;
            if (!inStatement_) {
                if (lineEnd) {
                    run = ++p;  // blank lines between statements
                    continue;
                }
                inStatement_ = true;
                statementLine_ = lineEnds_ + 1;
            }
            if (semicolon_) {
                semicolon_ = false;
                if (lineEnd) {
                    buffer_.append(run, p - run);
                    completeStatement(complete);
                    run = ++p;
                    continue;
                }
                several_ = true;  // text after a ";" on the same line: more than one statement
            }
            switch (state_) {
            case Plain:
                if (c == u'\'')
                    state_ = Single;
                else if (c == u'"')
                    state_ = Double;
                else if (c == u';')
                    semicolon_ = true;
                break;
            case Single:
                if (c == u'\'')
                    state_ = Plain;  // a doubled '' enters Single again at the next one
                break;
            case Double:
                if (c == u'"')
                    state_ = Plain;
                break;
            }
            ++p;
        }
        buffer_.append(run, end - run);
        if (!text.isEmpty())
            last_ = text.back().unicode();
        checkLength();
    }

    template <typename Complete>
    void finish(Complete&& complete)
    {
        if (semicolon_) {
            semicolon_ = false;
            completeStatement(complete);
        }
    }

    // What is left after the last complete statement, and the line it starts on.
    const QString& rest() const { return buffer_; }
    qsizetype restLine() const { return inStatement_ ? statementLine_ : lineEnds_ + 1; }
    // The line the text fed so far ends on.
    qsizetype line() const { return lineEnds_ + 1; }

private:
    static bool Notable(char16_t c)
    {
        constexpr quint64 kNotable = 1ULL << '\n' | 1ULL << '\r' | 1ULL << '"' | 1ULL << '\'' | 1ULL << ';';
        return c < 64 && (kNotable >> c & 1);
    }

    template <typename Complete>
    void completeStatement(Complete& complete)
    {
        checkLength();
        complete(buffer_, several_, statementLine_);
        buffer_.resize(0);  // keeps the capacity
        state_ = Plain;
        several_ = false;
        inStatement_ = false;
    }

    void checkLength() const
    {
        if (buffer_.size() > kMaxBackupStatement)
            throw StatementTooLong(buffer_, statementLine_);
    }

    enum { Plain, Single, Double } state_ = Plain;
    bool semicolon_ = false;
    bool several_ = false;
    bool inStatement_ = false;
    char16_t last_ = 0;           // the last character fed before this text
    qsizetype lineEnds_ = 0;      // line ends fed so far
    qsizetype statementLine_ = 1; // the line the statement being read starts on
    QString buffer_;
};

// The last byte in bytes[from, size) after which a piece may be cut, plus one; 0 when there
// is none. Neither Shift_JIS nor UTF-8 uses a byte below 0x40 inside a character of two or
// more bytes, so a piece cut after one never splits a character.
qsizetype CutAfterSingleByte(QByteArrayView bytes, qsizetype from)
{
    for (qsizetype i = bytes.size(); i > from; --i)
        if (quint8(bytes[i - 1]) < 0x40)
            return i;
    return 0;
}

// Reads a backup file in pieces and hands over each statement as it ends, with the line
// it starts on. Files are Shift_JIS, or UTF-8 when they start with a byte order mark.
// Bytes that are no character of the file's encoding end the reading with the line that
// holds them. Work and memory grow with the file's size only as far as one statement
// does, and a statement longer than any backup writes is refused.
template <typename Complete>
void ForEachStatement(const QString& path, const BackupProgress& progress, Complete&& complete)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(FileFailureText(u"読めません"_qs, path, file));
    const qint64 total = file.size();
    qint64 done = 0;
    if (progress)
        progress(0, total);
    StatementSplitter splitter;
    QByteArray pending;
    QString text;
    bool first = true, utf8 = false;
    for (;;) {
        const qsizetype kept = pending.size();
        if (pending.capacity() < kept + kReadBytes)
            pending.reserve(std::max(2 * pending.capacity(), kept + kReadBytes));
        pending.resize(kept + kReadBytes);
        const qint64 got = file.read(pending.data() + kept, kReadBytes);
        if (got < 0)
            throw RestoreError(splitter.rest(), FileFailureText(u"読めません"_qs, path, file), splitter.line());
        pending.resize(kept + got);
        const bool atEnd = got == 0;
        done += got;
        qsizetype fresh = kept;  // where the bytes not yet looked at begin
        if (first && (pending.size() >= 3 || atEnd)) {
            first = false;
            utf8 = pending.startsWith(kUtf8Mark);
            if (utf8) {
                pending.remove(0, kUtf8Mark.size());
                fresh = 0;
            }
        }
        qsizetype cut = pending.size();
        if (!atEnd) {
            cut = first ? 0 : CutAfterSingleByte(pending, fresh);
            if (cut == 0) {
                // Three bytes of UTF-8 make one character at the least.
                if (pending.size() > 3 * kMaxBackupStatement)
                    throw StatementTooLong(splitter.rest(), splitter.restLine());
                continue;  // no place to cut yet: read on
            }
        }
        const QByteArrayView whole(pending.constData(), cut);
        if (utf8) {
            if (const qsizetype bad = FirstInvalidUtf8(whole); bad >= 0) {
                splitter.feed(QString::fromUtf8(whole.first(bad)), complete);
                throw RestoreError(splitter.rest(), u"UTF-8 として読めないバイトがあります。"_qs, splitter.line());
            }
            text = QString::fromUtf8(whole);
        } else if (FromCp932(whole, text) > 0) {
            // Shift_JIS decodes to U+FFFD only where its bytes are no character.
            splitter.feed(QStringView(text).first(text.indexOf(u'\uFFFD')), complete);
            throw RestoreError(splitter.rest(), u"Shift_JIS として読めないバイトがあります。"_qs, splitter.line());
        }
        splitter.feed(text, complete);
        pending.remove(0, cut);
        if (progress)
            progress(done, total);
        if (atEnd)
            break;
    }
    splitter.finish(complete);
    if (!splitter.rest().trimmed().isEmpty())
        throw RestoreError(splitter.rest(), EndsMidStatementText(), splitter.restLine());
}

// A restore runs with the triggers off (TriggersOff) and brings the numbering up to date
// once at the end, inside the same transaction: the high-water mark covers every restored
// number, and a restored row without a number gets the next ones, as the trigger would give.
void NumberRestoredMembers()
{
    ExecuteSql(u"update UserIdxHighWater set value = max(value, (select coalesce(max(UserIdx), 0) from MagUser))"_qs);
    std::vector<qint64> unnumbered;
    {
        Query q;
        q.setText(u"select rowid from MagUser where UserIdx is null order by rowid"_qs);
        for (q.open(); !q.eof(); q.next())
            unnumbered.push_back(q.integer(0));
    }
    Query number, raise;
    number.setText(u"update MagUser set UserIdx = (select value + 1 from UserIdxHighWater) where rowid = ?"_qs);
    raise.setText(u"update UserIdxHighWater set value = value + 1"_qs);
    for (const qint64 rowid : unnumbered) {
        number.bind(1, rowid);
        number.execute();
        raise.execute();
    }
}

// Every row of a backup is a line of one form: insert into TABLE (COLUMNS) values(VALUES)
// with plain values. SQLite would parse and compile each such line anew, which is most of
// a restore's time; this reader takes the form apart and runs one prepared statement per
// table and column list, with the values bound. Only the store's tables and their own
// columns pass, so nothing but an insert of values can come of it. Anything else, or
// anything unusual in the form (a value other than NULL, quoted text or a whole number
// of up to 18 digits, a name in quotes), goes the general way, parsed by SQLite under the
// restore's authorizer.
class InsertReader {
public:
    // The table of the last statement run.
    const QString& table() const { return lastTable_; }

    // True when the statement was of the form and has been run.
    bool run(QStringView statement)
    {
        QStringView rest = statement;
        QStringView table;
        if (!keyword(rest, u"insert") || !keyword(rest, u"into") || !name(rest, table) || !symbol(rest, u'('))
            return false;
        const QStringView columnList = rest;
        qsizetype columns = 0;
        do {
            QStringView column;
            if (!name(rest, column))
                return false;
            ++columns;
        } while (symbol(rest, u','));
        if (!symbol(rest, u')'))
            return false;
        // Rows of one table share their head: the statement is looked up once per run.
        const QStringView head = statement.first(rest.data() - statement.data());
        if (head != lastHead_) {
            lastInsert_ = statementFor(table, columnList.first(rest.data() - columnList.data() - 1));
            lastHead_ = head.toString();
        }
        if (!lastInsert_ || !keyword(rest, u"values") || !symbol(rest, u'('))
            return false;
        values_.resize(0);
        do {
            QVariant value;
            if (!literal(rest, value))
                return false;
            values_.append(std::move(value));
        } while (symbol(rest, u','));
        if (!symbol(rest, u')') || values_.size() != columns)
            return false;
        symbol(rest, u';');
        if (!rest.trimmed().isEmpty())
            return false;
        for (qsizetype i = 0; i < values_.size(); ++i)
            lastInsert_->bind(int(i + 1), values_[i]);
        lastInsert_->execute();
        return true;
    }

private:
    static void skipSpace(QStringView& rest)
    {
        qsizetype i = 0;
        while (i < rest.size() && (rest[i] == u' ' || rest[i] == u'\t' || rest[i] == u'\r' || rest[i] == u'\n'))
            ++i;
        rest = rest.sliced(i);
    }
    static bool symbol(QStringView& rest, char16_t c)
    {
        skipSpace(rest);
        if (rest.isEmpty() || rest.front() != c)
            return false;
        rest = rest.sliced(1);
        return true;
    }
    static bool isNameChar(QChar c, bool first)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || (!first && c >= u'0' && c <= u'9');
    }
    static bool name(QStringView& rest, QStringView& out)
    {
        skipSpace(rest);
        qsizetype i = 0;
        while (i < rest.size() && isNameChar(rest[i], i == 0))
            ++i;
        if (i == 0)
            return false;
        out = rest.first(i);
        rest = rest.sliced(i);
        return true;
    }
    // ASCII letters only, so a plain comparison ignoring their case.
    static bool sameName(QStringView a, QStringView b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if ((a[i].unicode() | 0x20) != (b[i].unicode() | 0x20))
                return false;
        return true;
    }
    static bool keyword(QStringView& rest, QStringView word)
    {
        QStringView found;
        return name(rest, found) && sameName(found, word);
    }
    static bool literal(QStringView& rest, QVariant& value)
    {
        skipSpace(rest);
        if (rest.startsWith(u'\'')) {
            QString text;
            qsizetype i = 1;
            for (;;) {
                const qsizetype quote = rest.indexOf(u'\'', i);
                if (quote < 0)
                    return false;
                text += rest.sliced(i, quote - i);
                if (quote + 1 < rest.size() && rest[quote + 1] == u'\'') {
                    text += u'\'';
                    i = quote + 2;
                    continue;
                }
                rest = rest.sliced(quote + 1);
                break;
            }
            value = std::move(text);
            return true;
        }
        if (!rest.isEmpty() && isNameChar(rest.front(), true)) {
            QStringView word;
            if (!name(rest, word) || !sameName(word, u"null"))
                return false;
            value = QVariant();
            return true;
        }
        const qsizetype sign = rest.startsWith(u'-') ? 1 : 0;
        qsizetype end = sign;
        while (end < rest.size() && rest[end] >= u'0' && rest[end] <= u'9')
            ++end;
        // Up to 18 digits always fit in 64 bits; what follows must end the value.
        if (end == sign || end - sign > 18 || (end < rest.size() && (rest[end] == u'.' || isNameChar(rest[end], false))))
            return false;
        value = rest.first(end).toLongLong();
        rest = rest.sliced(end);
        return true;
    }

    // The prepared insert for the table and the names in the column list (ending before
    // its ")"), or nullptr when either is not the store's.
    Query* statementFor(QStringView table, QStringView columnList)
    {
        const QStringList tables = StoreTables();
        const auto storeTable = std::find_if(tables.begin(), tables.end(), [&](const QString& t) {
            return sameName(table, t);
        });
        if (storeTable == tables.end())
            return nullptr;
        lastTable_ = *storeTable;
        const QStringList storeColumns = StoreColumns(*storeTable);
        QStringList names, marks;
        for (const QStringView written : columnList.split(u',')) {
            const QStringView column = written.trimmed();
            const auto c = std::find_if(storeColumns.begin(), storeColumns.end(), [&](const QString& s) {
                return sameName(column, s);
            });
            if (c == storeColumns.end() || names.contains(*c))
                return nullptr;
            names << *c;
            marks << u"?"_qs;
        }
        const QString text = u"insert into " + *storeTable + u" (" + names.join(u", ") + u") values ("
                             + marks.join(u", ") + u')';
        std::unique_ptr<Query>& query = statements_[text];
        if (!query) {
            query = std::make_unique<Query>();
            query->setText(text);
        }
        return query.get();
    }

    QString lastHead_;
    QString lastTable_;
    Query* lastInsert_ = nullptr;
    QVariantList values_;
    std::map<QString, std::unique_ptr<Query>> statements_;  // by their text
};

// The store's indexes are kept up to date row by row, which costs a restore more than
// building each once from the restored rows: they are dropped for the restore, inside its
// transaction, and made again from their own definitions before it commits.
QStringList DropIndexes()
{
    QStringList definitions, names;
    {
        Query q;
        q.setText(u"select name, sql from sqlite_master where type = 'index' and sql is not null order by name"_qs);
        for (q.open(); !q.eof(); q.next()) {
            names << q.text(0);
            definitions << q.text(1);
        }
    }
    for (const QString& name : names)
        ExecuteSql(u"drop index \"" + QString(name).replace(u'"', u"\"\""_qs) + u'"');
    return definitions;
}

// An index that cannot be made (the unique index by member number over a file that holds
// a number twice) is made again once repair() has put the rows right; repair() returns false
// when it found nothing to put right, and the failure stands.
void CreateIndexes(const QStringList& definitions, const std::function<bool()>& repair)
{
    for (const QString& definition : definitions) {
        try {
            ExecuteSql(definition);
        } catch (const StoreError&) {
            if (!repair())
                throw;
            ExecuteSql(definition);
        }
    }
}

}  // namespace

namespace {

QString Shown(const QString& statement)
{
    constexpr qsizetype kShown = 1000;
    return statement.size() <= kShown ? statement : statement.first(kShown) + u"…";
}

}  // namespace

RestoreError::RestoreError(const QString& statement, const QString& reason, qsizetype line)
    : Error(u"エラー " + Shown(statement) + u"\n" + QString::number(line) + u" 行目: " + reason),
      statement_(Shown(statement)), reason_(reason), line_(line)
{
}

QString FormatBackupValue(ColumnKind kind, const QVariant& value)
{
    if (value.isNull())
        return u"NULL"_qs;
    if (kind == ColumnKind::Integer) {
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        if (ok && (value.typeId() != QMetaType::Double || double(n) == value.toDouble()))
            return QString::number(n);
        // A column of numbers may still hold another value (the store keeps what it is
        // given); write it so that it comes back the same.
        if (value.typeId() == QMetaType::Double)
            return QString::number(value.toDouble(), 'g', std::numeric_limits<double>::max_digits10);
    }
    QString out;
    AppendQuoted(out, value.toString());
    return out;
}

int WriteBackup(const QString& path, const BackupProgress& progress)
{
    // One moment of the store, whatever other connections write meanwhile: the tables are
    // read one after another, and a magazine deleted or an issue recorded between two of
    // them would otherwise leave rows of one moment beside rows of another, with counts
    // that describe the mixture. WAL gives the read its snapshot and keeps writers going.
    const ReadTransaction snapshot;
    try {
        BackupWriter out(path, false);
        const int cut = WriteTables(out, progress);
        out.commit();
        return cut;
    } catch (const NeedsUtf8&) {
        BackupWriter out(path, true);
        const int cut = WriteTables(out, progress);
        out.commit();
        return cut;
    }
}

int BackupStore(const QString& path, const BackupProgress& progress)
{
    const int cut = WriteBackup(path, progress);
    Preferences preferences;
    preferences.setText(u"UserBackupDate"_qs, TodayText());
    preferences.sync();
    return cut;
}

QString BackupDoneLine(const QString& path, int cutRows)
{
    QString line = u"バックアップ完了: "_qs + QDir::toNativeSeparators(path) + u" に書き出しました。";
    if (cutRows > 0)
        line += u' ' + BackupCutNotice(cutRows);
    return line;
}

QString BackupCutNotice(int cutRows)
{
    return QString::number(cutRows) + u" 人のメンバーは、名前・メールアドレス・url が長すぎてバックアップの一文に収まらないため、"
           + u"上限 (" + QString::number(kMemberNameLimit) + u"、" + QString::number(kMemberAddressLimit) + u"、"
           + QString::number(kMemberUrlLimit) + u" 文字) で切って書きました。";
}

QStringList ReadStatements(const QString& path)
{
    QStringList statements;
    ForEachStatement(path, {}, [&](const QString& statement, bool, qsizetype) { statements << statement; });
    return statements;
}

namespace {

// What a restore keeps of the store as it was, beside what the file brings: what keeps
// mail from people who asked for none, from addresses that bounced and beyond the
// provider's caps. An older backup would otherwise send again to everyone who
// unsubscribed since, count their bounces anew and forget the day's sends. Each entry
// names its table, when a kept row (K) is already there as a restored one (T), and, where
// needed, what a kept row must still have to be kept.
struct KeptTable {
    const char* table;
    const char* same;
    const char* keepIf = nullptr;
};

const std::vector<KeptTable>& KeptTables()
{
    static const std::vector<KeptTable> tables = {
        {"Suppression", "T.MagIdx = K.MagIdx AND T.Address = K.Address"},
        // A member's bounces go with the member: only where a restored member has the
        // number and the address they were counted for.
        {"Bounce",
         "T.MagIdx = K.MagIdx AND T.UserIdx = K.UserIdx AND T.MagCnt = K.MagCnt AND (K.MagCnt > 0 OR T.Source = K.Source)",
         "EXISTS (SELECT 1 FROM main.MagUser U WHERE U.MagIdx = K.MagIdx AND U.UserIdx = K.UserIdx"
         " AND U.UserAdrs = K.Address)"},
        {"ScannedMail", "T.Account = K.Account AND T.Uid = K.Uid"},
        {"SendTimes", "T.SentAt = K.SentAt"},
        {"MemberRenumbering", "T.MagIdx = K.MagIdx AND T.OldUserIdx = K.OldUserIdx AND T.NewUserIdx = K.NewUserIdx"},
        // The proof of how members agreed is never taken away by a restore: every event
        // the store has stays beside the file's, those of members the file lacks too.
        {"ConsentEvent",
         "T.MagIdx = K.MagIdx AND T.UserIdx = K.UserIdx AND T.EventDate IS K.EventDate AND T.Event IS K.Event"
         " AND T.Address IS K.Address AND T.Method IS K.Method AND T.Note IS K.Note AND T.Source IS K.Source"
         " AND T.Confirmation IS K.Confirmation AND T.Shown IS K.Shown"},
    };
    return tables;
}

// Tables the store keeps whole unless the file brings rows of its own. The DKIM keys are
// published in the DNS: a file from before they were made, or from a store without any,
// would leave the domains' mail refused until keys were made and published again.
const std::vector<const char*>& TablesKeptUnlessGiven()
{
    static const std::vector<const char*> tables = {"DkimKey"};
    return tables;
}

void SaveTablesKeptUnlessGiven()
{
    for (const char* table : TablesKeptUnlessGiven()) {
        ExecuteSql(u"drop table if exists temp.Kept"_qs + QLatin1String(table));
        ExecuteSql(u"create temp table Kept"_qs + QLatin1String(table) + u" as select * from main." + QLatin1String(table));
    }
}

// inserted: the rows the file inserted, by table in lower case.
void RestoreTablesKeptUnlessGiven(const std::map<QString, qint64>& inserted)
{
    for (const char* table : TablesKeptUnlessGiven()) {
        const QString name = QLatin1String(table);
        const QString kept = u"temp.Kept"_qs + name;
        if (!inserted.count(name.toLower()) || inserted.at(name.toLower()) == 0) {
            ExecuteSql(u"delete from main."_qs + name);
            ExecuteSql(u"insert into main."_qs + name + u" select * from " + kept);
        }
        ExecuteSql(u"drop table " + kept);
    }
}

QString KeptName(const KeptTable& t)
{
    return u"temp.Kept"_qs + QLatin1String(t.table);
}

void SaveKeptRows()
{
    for (const KeptTable& t : KeptTables()) {
        ExecuteSql(u"drop table if exists " + KeptName(t));
        ExecuteSql(u"create temp table Kept"_qs + QLatin1String(t.table) + u" as select * from main."
                   + QLatin1String(t.table));
    }
}

void MergeKeptRows()
{
    // A second the file knows too counts what the store counted, when that was more.
    ExecuteSql(u"update main.SendTimes set Recipients = max(Recipients, (select max(K.Recipients)"
               u" from temp.KeptSendTimes K where K.SentAt = SendTimes.SentAt))"
               u" where SentAt in (select SentAt from temp.KeptSendTimes)"_qs);
    for (const KeptTable& t : KeptTables()) {
        const QString table = QLatin1String(t.table);
        QString insert = u"insert into main." + table + u" select K.* from " + KeptName(t)
            + u" K where not exists (select 1 from main." + table + u" T where " + QLatin1String(t.same) + u')';
        if (t.keepIf)
            insert += u" and " + QLatin1String(t.keepIf);
        ExecuteSql(insert);
        ExecuteSql(u"drop table " + KeptName(t));
    }
}

}  // namespace

IncompleteBackupError::IncompleteBackupError(const QString& detail)
    : Error(u"バックアップが途中で切れています (" + detail + u")。何も変更していません。")
{
}

QString UncheckedBackupText()
{
    return u"このバックアップには、全部がそろっているかを確かめる印がありません (以前のヨルカナか元のプログラムの"
           u"バックアップです)。途中で切れたファイルでないか、メンバーや履歴の数を確かめてください。"_qs;
}

RestoreOutcome RestoreBackup(const QString& path, const BackupProgress& progress, const std::function<void()>& beforeCommit)
{
    {
        // Refuse an unreadable file before the transaction begins.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw FileError(FileFailureText(u"読めません"_qs, path, file));
    }
    // A send reads its rows batch by batch: it must not find them replaced.
    const StoreJobLock rewrite(StoreJobLock::Use::Rewrite);
    RestoreOutcome outcome;
    QSet<QString> mentioned;  // tables the file deletes from or inserts into, in lower case
    std::map<QString, qint64> inserted;  // rows inserted by table, in lower case
    std::optional<std::map<QString, qint64>> counts;  // the file's counts line
    bool marked = false;
    int statements = 0;  // read, the marker and the counts included
    Transaction transaction;
    const int highestMagazine = HighestMagazineNumber();
    SaveKeptRows();
    SaveTablesKeptUnlessGiven();
    NoteMembersBeforeRestore();
    const QStringList indexes = DropIndexes();
    {
        const TriggersOff triggersOff;
        QString written;  // the table the last statement of the general way inserted into
        // The policy must be gone before COMMIT or ROLLBACK, which it would refuse: the
        // scope ends inside the transaction's lifetime.
        AuthorizerScope scope([&mentioned, &written](const AuthorizerRequest& r) {
            const bool allowed = RestorePolicy(r);
            if (allowed && !r.inner && (r.action == SQLITE_INSERT || r.action == SQLITE_DELETE)) {
                const QString table = QString::fromUtf8(r.first).toLower();
                mentioned.insert(table);
                if (r.action == SQLITE_INSERT)
                    written = table;
            }
            return allowed;
        });
        InsertReader inserts;
        const auto complete = [&](const QString& statement, bool several, qsizetype line) {
            if (statements++ == 0 && statement.trimmed() == kMarker) {
                marked = true;
                return;
            }
            if (counts)
                throw IncompleteBackupError(u"行数の行の後にも文があります"_qs);
            if ((counts = ParseCountsLine(statement))) {
                if (!marked)
                    throw IncompleteBackupError(u"始めの行がありません"_qs);
                return;
            }
            if (several)
                throw RestoreError(statement, u"バックアップファイルには、行末ごとにひとつの文しか書けません。"_qs, line);
            try {
                if (inserts.run(statement)) {
                    const QString table = inserts.table().toLower();
                    mentioned.insert(table);
                    ++inserted[table];
                    ++outcome.statements;
                    return;
                }
            } catch (const StoreError& e) {
                throw RestoreError(statement, e.text(), line);
            }
            const int writes = scope.writes();
            written.clear();
            int changed = 0;
            try {
                // A query of its own per statement: a repeated text must be checked again.
                Query q;
                q.setText(statement);
                changed = q.execute();
            } catch (const StoreError& e) {
                const QString refusal = scope.refusal();
                throw RestoreError(statement, refusal.isEmpty() ? e.text() : e.text() + u": " + refusal, line);
            }
            if (scope.writes() != writes + 1)
                throw RestoreError(statement, u"実行できるのは、ストアの表への delete from と insert into だけです。"_qs,
                                   line);
            if (!written.isEmpty())
                inserted[written] += changed;
            ++outcome.statements;
        };
        try {
            ForEachStatement(path, progress, complete);
        } catch (const RestoreError& e) {
            if (marked && e.reason() == EndsMidStatementText())
                throw IncompleteBackupError(QString::number(e.line()) + u" 行目の文の途中で終わっています");
            throw;
        }
    }
    if (statements == 0)
        throw Error(u"このファイルには、実行する文がひとつもありません。バックアップファイルではないか、空のファイルです。"
                    u"何も変更していません。"_qs);
    if (marked) {
        if (!counts)
            throw IncompleteBackupError(u"最後の行数の行がありません"_qs);
        for (const QString& table : StoreTables()) {
            const qint64 expected = counts->count(table.toLower()) ? counts->at(table.toLower()) : 0;
            const qint64 found = inserted.count(table.toLower()) ? inserted.at(table.toLower()) : 0;
            if (expected != found)
                throw IncompleteBackupError(u"表 " + table + u" の行が " + QString::number(expected) + u" 行のはずが "
                                            + QString::number(found) + u" 行です");
        }
        outcome.checked = true;
    }
    // A file that names none of a table added after the first version was written before
    // that table existed: the restored store holds none of its rows, as the store then did.
    for (const QString& table : StoreTables())
        if (!IsFirstVersionTable(table) && !mentioned.contains(table.toLower()))
            ExecuteSql(u"delete from " + table);
    RestoreTablesKeptUnlessGiven(inserted);
    NumberRestoredMembers();
    // A backup made before member numbers were checked may hold one number twice: the
    // unique index then cannot be made until those members are renumbered. Looked for only
    // then, as the index sorts the rows anyway.
    QStringList renumbered;
    CreateIndexes(indexes, [&renumbered] {
        for (const RenumberedMember& member : RenumberDuplicateMembers(StoreConnection()))
            renumbered << RenumberedLine(member);
        return !renumbered.isEmpty();
    });
    MergeKeptRows();
    RecordRestoreEvents(QFileInfo(path).fileName());
    // The triggers that keep numbers in range were off: check the restored rows at once.
    CheckNumberRanges();
    // A magazine deleted since the backup keeps its number from being given again.
    if (highestMagazine > HighestMagazineNumber())
        RecordMagazineNumber(highestMagazine);
    if (beforeCommit)
        beforeCommit();
    transaction.commit();
    if (!renumbered.isEmpty())
        outcome.renumbered = RenumberingNotice(u"バックアップ "_qs + QDir::toNativeSeparators(path) + u" を復元したとき",
                                               renumbered);
    return outcome;
}

}  // namespace yorukana
