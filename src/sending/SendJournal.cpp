/*
 * Keeps an append-only text log of which rows a send handed over and what came of each, and reads
 * it back after an interrupted run. The constructor empties the file and writes the head;
 * beginBatch() then adds a B line of claimed ranges, and each Writer adds H lines for rows going
 * out and A lines with values to store. All lines pass through append(), which holds one mutex and
 * refuses to write again after a failure. ReadSendJournal() looks for the B line that equals the
 * given claims and replays the H and A lines after it, giving nullopt instead of a partial result
 * when it meets a malformed line.
 */
#include "sending/SendJournal.h"

#include "platform/Error.h"
#include "platform/SystemText.h"
#include "store/Store.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yorukana {
namespace {

// The reader compares these bytes exactly, so a change here makes it refuse journals already on
// disk.
constexpr char kHead[] = "yorukana-send-journal 1 ";

// A line names the rows of one message or of one batch, never more: a run past this is no
// line the journal wrote.
constexpr qint64 kMostRowsInALine = 1000000;

// The kernel's name for this boot: a journal from before a restart may lack what the cache
// held when the machine went down.
QByteArray BootId()
{
    // Read once, since the id stays the same until the machine restarts. Empty when the file
    // cannot be opened.
    static const QByteArray id = [] {
        QFile file(u"/proc/sys/kernel/random/boot_id"_qs);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }();
    return id;
}

QString JournalErrnoText(int error)
{
    return ReasonWithLibraryText(ErrnoReason(error), QString::fromLocal8Bit(std::strerror(error)));
}

void AppendNumber(QByteArray& line, qint64 value)
{
    // The longest qint64 takes 20 characters with its sign, so to_chars always has room and its
    // error needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line.append(digits, end - digits);
}

std::optional<qint64> NumberOf(QByteArrayView text)
{
    qint64 value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be reached too: "12x"
    // is refused, as is a number too large for qint64.
    if (error != std::errc() || end != text.data() + text.size() || text.isEmpty())
        return std::nullopt;
    return value;
}

// The words of a line after its tag.
QList<QByteArrayView> Words(QByteArrayView line)
{
    QList<QByteArrayView> words;
    // Starts past the tag letter and its space: "B 1-5 9-9" gives "1-5" and "9-9", and a bare "B"
    // gives no words.
    qsizetype at = 2;
    while (at < line.size()) {
        qsizetype end = line.indexOf(' ', at);
        if (end < 0)
            end = line.size();
        if (end > at)
            words.append(line.sliced(at, end - at));
        at = end + 1;
    }
    return words;
}

std::optional<ClaimRanges> RangesOf(QByteArrayView line)
{
    ClaimRanges ranges;
    for (const QByteArrayView word : Words(line)) {
        const qsizetype dash = word.indexOf('-');
        // Both ends are required here, even for a single row: beginBatch() writes row 7 as "7-7",
        // and a plain "7" makes the whole line unusable.
        const std::optional<qint64> first = dash > 0 ? NumberOf(word.first(dash)) : std::nullopt;
        const std::optional<qint64> last = dash > 0 ? NumberOf(word.sliced(dash + 1)) : std::nullopt;
        if (!first || !last)
            return std::nullopt;
        ranges.emplace_back(*first, *last);
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

}  // namespace

QString SendJournalPath(int magCnt)
{
    return StorePath() + u"-sent-" + QString::number(magCnt);
}

SendJournal::SendJournal(int magCnt) : path_(SendJournalPath(magCnt))
{
    const QByteArray name = QFile::encodeName(path_);
    // O_TRUNC discards what an earlier run left, so that journal has to be read before this object
    // is made. O_CLOEXEC keeps the descriptor out of programs the process starts.
    fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw FileError(u"送信の記録を作成できません: "_qs + path_ + u": " + JournalErrnoText(errno));
    const QByteArray id = BootId();
    // "-" stands for a boot id that could not be read; ReadSendJournal() never accepts such a
    // head.
    append(kHead + (id.isEmpty() ? QByteArray("-") : id) + '\n');
}

SendJournal::~SendJournal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void SendJournal::append(const QByteArray& lines)
{
    // One write for each call: a process killed midway leaves whole lines, and the threads of
    // the run's connections never mix theirs.
    std::lock_guard lock(mutex_);
    // A failed write may have left half a line at the end of the file, and another line would be
    // glued to it. So the first problem is final and is thrown again on each later call.
    if (!problem_.isEmpty())
        throw FileError(problem_);
    const char* data = lines.constData();
    qsizetype left = lines.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk.
            problem_ = u"送信の記録を書けません: "_qs + path_ + u": " + JournalErrnoText(written < 0 ? errno : ENOSPC);
            throw FileError(problem_);
        }
        // A short write goes on with the rest under the same lock: after 30 of 50 bytes, the last
        // 20 follow before another thread's line can start.
        data += written;
        left -= written;
    }
}

void SendJournal::appendKeepingProblem(const QByteArray& lines) noexcept
{
    try {
        append(lines);
    } catch (const Error&) {
        // Kept in problem_ for the next hand-over.
    }
}

void SendJournal::beginBatch(const ClaimRanges& ranges)
{
    QByteArray line("B");
    for (const auto& [first, last] : ranges) {
        line += ' ';
        AppendNumber(line, first);
        line += '-';
        AppendNumber(line, last);
    }
    line += '\n';
    append(line);
}

void SendJournal::Writer::handedOver(const std::vector<JournalRow>& rows)
{
    // The held answer goes in front of the new H line, so one append() carries both. If that
    // throws, the answer is dropped too and its rows stay handed over in the file.
    QByteArray lines = std::move(pending_);
    pending_.clear();
    lines += 'H';
    // Rows of one message mostly follow one another: written as runs "first-last".
    for (size_t i = 0; i < rows.size();) {
        // Rows 4, 5, 6, 9 become "H 4-6 9". Only neighbours in the given order are joined; nothing
        // is sorted.
        size_t end = i + 1;
        while (end < rows.size() && rows[end].rowid == rows[end - 1].rowid + 1)
            ++end;
        lines += ' ';
        AppendNumber(lines, rows[i].rowid);
        if (end - i > 1) {
            lines += '-';
            AppendNumber(lines, rows[end - 1].rowid);
        }
        i = end;
    }
    lines += '\n';
    journal_.append(lines);
}

void SendJournal::Writer::answered(const std::vector<JournalRow>& rows, const QList<RowOutcome>& outcomes) noexcept
{
    answer(rows, &outcomes);
}

void SendJournal::Writer::released(const std::vector<JournalRow>& rows) noexcept
{
    // The null pointer makes answer() take each row as NotTried, with its previous value at hand
    // for StoredValueOf().
    answer(rows, nullptr);
}

void SendJournal::Writer::answer(const std::vector<JournalRow>& rows, const QList<RowOutcome>* outcomes) noexcept
{
    // pending_ has room for one answer, so an earlier one still held is written before it is
    // replaced.
    flush();
    try {
        const auto value = [&](size_t i) {
            const RowOutcome o = outcomes ? outcomes->value(qsizetype(i), RowOutcome::Failed) : RowOutcome::NotTried;
            return StoredValueOf(o, rows[i].previous);
        };
        // Runs of rows that follow one another with the same value: "first-last=value".
        pending_ = "A";
        for (size_t i = 0; i < rows.size();) {
            const int v = value(i);
            size_t end = i + 1;
            // A change of value also ends a run: rows 4, 5, 6 with values 1, 1, 2 become "A 4-5=1
            // 6=2".
            while (end < rows.size() && rows[end].rowid == rows[end - 1].rowid + 1 && value(end) == v)
                ++end;
            pending_ += ' ';
            AppendNumber(pending_, rows[i].rowid);
            if (end - i > 1) {
                pending_ += '-';
                AppendNumber(pending_, rows[end - 1].rowid);
            }
            pending_ += '=';
            AppendNumber(pending_, v);
            i = end;
        }
        pending_ += '\n';
    } catch (const std::exception&) {
        pending_.clear();  // no memory for the line: the rows stay handed over, as unknown
    }
}

void SendJournal::Writer::flush() noexcept
{
    if (pending_.isEmpty())
        return;
    // Tried once and then forgotten, whether or not it could be written; a failure shows up at the
    // next handedOver().
    journal_.appendKeepingProblem(pending_);
    pending_.clear();
}

void SendJournal::remove() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    // Keeps the destructor from closing the same number again, which may by then belong to another
    // open file.
    fd_ = -1;
    QFile::remove(path_);
}

void RemoveSendJournal(int magCnt) noexcept
{
    QFile::remove(SendJournalPath(magCnt));
}

std::optional<JournalVerdicts> ReadSendJournal(int magCnt, ClaimRanges claims)
{
    QFile file(SendJournalPath(magCnt));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    const QByteArray id = BootId();
    const QByteArray head = kHead + id + '\n';
    if (id.isEmpty() || !text.startsWith(head))
        return std::nullopt;
    // RangesOf() sorts its result as well, so the two compare equal whatever order the ranges came
    // in.
    std::sort(claims.begin(), claims.end());

    // Whole lines only: one cut off by the end of the file was never finished.
    QList<QByteArrayView> lines;
    for (qsizetype at = head.size(); at < text.size();) {
        const qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            break;
        lines.append(QByteArrayView(text).sliced(at, end - at));
        at = end + 1;
    }
    qsizetype start = -1;
    // Searched from the end, so the latest batch with these claims is taken. A B line that cannot
    // be parsed ends the search with nullopt instead of being passed over.
    for (qsizetype i = lines.size() - 1; i >= 0 && start < 0; --i) {
        if (!lines[i].startsWith("B"))
            continue;
        const std::optional<ClaimRanges> ranges = RangesOf(lines[i]);
        if (!ranges)
            return std::nullopt;
        if (*ranges == claims)
            start = i;
    }
    if (start < 0)
        return std::nullopt;

    // "first-last" or "row", each before "=value" in an answer.
    const auto rowsOf = [](QByteArrayView word) -> std::optional<std::pair<qint64, qint64>> {
        const qsizetype dash = word.indexOf('-');
        const std::optional<qint64> first = NumberOf(dash > 0 ? word.first(dash) : word);
        const std::optional<qint64> last = dash > 0 ? NumberOf(word.sliced(dash + 1)) : first;
        // The limit also bounds the replay loop below, which visits the rows of a range one by
        // one.
        if (!first || !last || *last < *first || *last - *first > kMostRowsInALine)
            return std::nullopt;
        return std::pair{*first, *last};
    };
    JournalVerdicts verdicts;
    // The next B line opens another batch, whose rows are not part of these claims.
    for (qsizetype i = start + 1; i < lines.size() && !lines[i].startsWith("B"); ++i) {
        const QByteArrayView line = lines[i];
        const bool answer = line.startsWith("A ");
        if (!answer && !line.startsWith("H "))
            return std::nullopt;
        for (const QByteArrayView word : Words(line)) {
            // In an A line the rows end at the equals sign: "4-6=2" is rows 4 to 6 with value 2.
            // In an H line the whole word is the range.
            const qsizetype equals = answer ? word.indexOf('=') : word.size();
            const std::optional<std::pair<qint64, qint64>> rows = equals > 0 ? rowsOf(word.first(equals)) : std::nullopt;
            const std::optional<qint64> value = answer && equals > 0 ? NumberOf(word.sliced(equals + 1)) : std::nullopt;
            if (!rows || (answer && !value))
                return std::nullopt;
            // Lines are replayed in written order and a row is kept in one container at a time: "H
            // 7", "A 7=1", "H 7" leaves row 7 in handedOver alone, because its last hand-over has
            // no answer.
            for (qint64 row = rows->first; row <= rows->second; ++row) {
                if (answer) {
                    verdicts.handedOver.erase(row);
                    verdicts.answered[row] = int(*value);
                } else {
                    verdicts.handedOver.insert(row);
                    verdicts.answered.erase(row);
                }
            }
        }
    }
    return verdicts;
}

}  // namespace yorukana
