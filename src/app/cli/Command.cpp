/*
 * Gives the commands their output, questions, option parsing and progress bar. Results go to
 * standard output, while prompts, errors and progress go to standard error, so redirected output
 * holds only the result. Options works by removal: a command takes its named options first, and
 * what remains is either its file words or an error. Failures leave as exceptions, with exit code
 * 2 for a wrong command line and by default 1 for the rest.
 */
#include "cli/Command.h"

#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace yorukana::cli {

void Print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void PrintLine(const QString& text)
{
    Print(text + u'\n');
}

void PrintError(const QString& text)
{
    const QByteArray bytes = (text + u'\n').toUtf8();
    // Standard output may be buffered, so it is flushed first; otherwise earlier results could
    // appear after this error on a shared terminal.
    fflush(stdout);
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

void WriteBytes(const QByteArray& bytes)
{
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

bool Confirm(const QString& question, bool assumeYes)
{
    // Returns before prompting or reading, so standard input stays untouched.
    if (assumeYes)
        return true;
    const QByteArray prompt = (question + u" [y/N] ").toUtf8();
    fflush(stdout);
    fwrite(prompt.constData(), 1, size_t(prompt.size()), stderr);
    fflush(stderr);
    char answer[256] = {};
    if (!fgets(answer, sizeof answer, stdin))
        return false;
    if (!isatty(STDIN_FILENO))
        fputc('\n', stderr);  // the piped answer is not echoed; keep the next line apart
    // Trimming drops the line end, so "Y\n" counts as yes; an empty line falls through to No.
    const QString text = QString::fromUtf8(answer).trimmed();
    return text.compare(u"y"_qs, Qt::CaseInsensitive) == 0 || text.compare(u"yes"_qs, Qt::CaseInsensitive) == 0
        || text == u"はい";
}

QString ReadPassword(const QString& prompt)
{
    // Decides only about the prompt and echo; a piped password is read silently.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt.toLocal8Bit().constData());
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    char buffer[1024];
    const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (terminal) {
        // Restored before the check for missing input below, because its exception would otherwise
        // leave the terminal without echo.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!read)
        throw CommandError(u"パスワードが標準入力にありません"_qs);
    QString password = QString::fromLocal8Bit(buffer);
    // Strips line ends only, since spaces can belong to the password: "abc \r\n" gives "abc ".
    while (password.endsWith(u'\n') || password.endsWith(u'\r'))
        password.chop(1);
    return password;
}

void RequireConfirmation(const QString& question, bool assumeYes)
{
    if (!Confirm(question, assumeYes))
        throw CommandError(question + u"\n確認されなかったため、何も変更していません (--yes で「はい」と答えます)。");
}

bool Options::flag(const QString& name)
{
    // Removes every repetition, so a doubled flag leaves nothing behind for expectNoMore to
    // refuse.
    return rest_.removeAll(name) > 0;
}

std::optional<QString> Options::value(const QString& name)
{
    // Takes the first occurrence only; a repeated option stays in the list and is caught as a
    // leftover.
    for (qsizetype i = 0; i < rest_.size(); ++i) {
        if (rest_[i] == name) {
            if (i + 1 >= rest_.size())
                throw UsageError(name + u" には値が必要です。");
            QString v = rest_[i + 1];
            rest_.remove(i, 2);
            return v;
        }
        // The "=" keeps a longer name from matching. For "--issue=5" the name has 7 characters, so
        // the value starts at index 8; "--issue=" yields an empty string, not nullopt.
        if (rest_[i].startsWith(name + u'=')) {
            QString v = rest_[i].mid(name.size() + 1);
            rest_.remove(i);
            return v;
        }
    }
    return std::nullopt;
}

QString Options::require(const QString& name)
{
    auto v = value(name);
    if (!v)
        throw UsageError(name + u" を指定してください。");
    return *v;
}

void Options::expectNoMore() const
{
    if (!rest_.isEmpty())
        throw UsageError(u"余分な引数です: " + rest_.first());
}

QString Options::oneFile(const QString& missing) const
{
    // Checked before the count, so a mistyped option is named instead of being reported as a wrong
    // number of files.
    for (const QString& word : rest_)
        if (word.startsWith(u"--"))
            throw UsageError(u"不明なオプションです: " + word);
    if (rest_.size() != 1)
        throw UsageError(missing);
    return rest_.first();
}

ProgressBar::ProgressBar(QString label, qint64 total)
    : label_(std::move(label)), total_(total), active_(isatty(STDERR_FILENO) && total > 0)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update(qint64 done)
{
    if (!active_)
        return;
    const int width = 40;
    // Counts in tenths of a percent and redraws only when that changes, which keeps frequent calls
    // cheap. For 1234 of 5000 it is 246: 9 of 40 cells filled and "24.6%". shown_ starts at -1 so
    // that 0 is drawn too.
    const qint64 permille = total_ ? done * 1000 / total_ : 1000;
    if (permille == shown_)
        return;
    shown_ = permille;
    const int filled = int(permille * width / 1000);
    QString line = u'\r' + label_ + u" [" + QString(filled, u'#') + QString(width - filled, u'.') + u"] "
        + QString::number(permille / 10.0, 'f', 1) + u"% (" + QString::number(done) + u'/' + QString::number(total_) + u')';
    const QByteArray bytes = line.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    fflush(stderr);
}

void ProgressBar::finish()
{
    if (!active_)
        return;
    update(total_);
    fputc('\n', stderr);
    // Makes a second call do nothing, so the destructor can follow an explicit finish.
    active_ = false;
}

}  // namespace yorukana::cli
