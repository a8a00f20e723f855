#pragma once
// Bounds what statements may cost on this thread's store connection while a scope lives.
// Text from outside (the publisher's free condition) can ask SQLite for any amount of
// work: a recursive query that never ends, a join of every table with itself, a blob of a
// gigabyte per row. Inside the scope a statement stops with an error once it has taken a
// number of steps of SQLite's virtual machine, once it makes or reads a text or blob
// longer than a number of bytes, or as soon as another thread sets a flag.

#include <QtGlobal>

#include <atomic>

struct sqlite3;

namespace yorukana {

// The flag another thread sets to stop the statements of a scope.
using CancelFlag = std::atomic<bool>;

class StatementLimits {
public:
    // steps: how many steps the statements of the scope may take in all, counted in
    // blocks of kStepBlock; maxBytes: the longest text or blob (SQLite's
    // SQLITE_LIMIT_LENGTH on this connection only); cancel may be null.
    StatementLimits(qint64 steps, int maxBytes, const CancelFlag* cancel = nullptr);
    ~StatementLimits();
    StatementLimits(const StatementLimits&) = delete;
    StatementLimits& operator=(const StatementLimits&) = delete;

    // Why the statement that just failed on this connection stopped. Ask before the next
    // call into the store: the answer is read from the connection's last error.
    enum class Stop { Other, Steps, Cancelled, Length };
    Stop stopOf() const;

    qint64 stepsTaken() const { return blocks_ * kStepBlock; }
    qint64 budget() const { return budgetBlocks_ * kStepBlock; }

    // How often SQLite asks the scope whether to go on: often enough that a cancel is
    // seen within a moment even when each step makes a long value, seldom enough that
    // asking costs nothing measurable.
    static constexpr int kStepBlock = 100;

private:
    static int Progress(void* self);

    sqlite3* db_;
    qint64 budgetBlocks_;
    const CancelFlag* cancel_;
    qint64 blocks_ = 0;
    bool overBudget_ = false;
    bool cancelled_ = false;
    int previousLength_;
    StatementLimits* outer_;
};

}  // namespace yorukana
