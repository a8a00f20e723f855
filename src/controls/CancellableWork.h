#pragma once
// Store work a publisher may want to stop, such as counting the members a free condition
// selects: it runs on a thread of its own (with a store connection of its own), while this
// thread keeps the windows drawn. Work that ends within a moment shows nothing but the
// hourglass; longer work shows a modal box with "キャンセル", which sets the flag the work
// is given. The work reads the flag and ends early, throwing whatever it throws then.

#include <QString>

#include <atomic>
#include <functional>

class QWidget;

namespace yorukana {

// Returns when work has ended; an exception of work is thrown again here. The box says
// label and belongs to parent.
void RunCancellable(QWidget* parent, const QString& label,
                    const std::function<void(const std::atomic<bool>& cancel)>& work);

// How long work runs before the box appears.
inline constexpr int kCancelBoxDelayMs = 400;

}  // namespace yorukana
