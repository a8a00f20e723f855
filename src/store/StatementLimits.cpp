#include "store/StatementLimits.h"

#include "store/Store.h"

#include <sqlite3.h>

namespace yorukana {
namespace {

// The innermost limits scope of this thread: the one whose handler is installed.
thread_local StatementLimits* innermostLimits = nullptr;

}  // namespace

StatementLimits::StatementLimits(qint64 steps, int maxBytes, const CancelFlag* cancel)
    : db_(StoreConnection()),
      budgetBlocks_(qMax<qint64>(1, steps / kStepBlock)),
      cancel_(cancel),
      previousLength_(sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1)),
      outer_(innermostLimits)
{
    // A scope inside another never allows more than the one around it.
    const int length = outer_ && outer_->db_ == db_ ? qMin(maxBytes, previousLength_) : maxBytes;
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, length);
    innermostLimits = this;
    sqlite3_progress_handler(db_, kStepBlock, &StatementLimits::Progress, this);
}

StatementLimits::~StatementLimits()
{
    innermostLimits = outer_;
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, previousLength_);
    if (outer_ && outer_->db_ == db_) {
        // The steps taken here count against the scope around too.
        outer_->blocks_ += blocks_;
        sqlite3_progress_handler(db_, kStepBlock, &StatementLimits::Progress, outer_);
    } else {
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }
}

int StatementLimits::Progress(void* self)
{
    auto* scope = static_cast<StatementLimits*>(self);
    if (scope->cancel_ && scope->cancel_->load(std::memory_order_relaxed)) {
        scope->cancelled_ = true;
        return 1;
    }
    if (++scope->blocks_ > scope->budgetBlocks_) {
        scope->overBudget_ = true;
        return 1;
    }
    return 0;
}

StatementLimits::Stop StatementLimits::stopOf() const
{
    const int code = sqlite3_extended_errcode(db_) & 0xff;
    if (code == SQLITE_INTERRUPT && cancelled_)
        return Stop::Cancelled;
    if (code == SQLITE_INTERRUPT && overBudget_)
        return Stop::Steps;
    if (code == SQLITE_TOOBIG)
        return Stop::Length;
    return Stop::Other;
}

}  // namespace yorukana
