#include "controls/CancellableWork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>

#include <exception>
#include <memory>

namespace yorukana {
namespace {

// A cancel is a request: the box stays, and stays modal, until the work has ended, so no
// click reaches another window meanwhile. Escape and the frame's close button ask too.
class CancelBox final : public QProgressDialog {
public:
    CancelBox(const QString& label, QWidget* parent) : QProgressDialog(label, u"キャンセル"_qs, 0, 0, parent)
    {
        // QProgressDialog hides itself on a cancel; this box only passes the request on.
        disconnect(this, &QProgressDialog::canceled, this, nullptr);
        setWindowTitle(u"処理中"_qs);
        setWindowModality(Qt::ApplicationModal);
        setMinimumDuration(0);
    }

protected:
    void reject() override { Q_EMIT canceled(); }
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        Q_EMIT canceled();
    }
};

}  // namespace

void RunCancellable(QWidget* parent, const QString& label,
                    const std::function<void(const std::atomic<bool>& cancel)>& work)
{
    std::atomic<bool> cancel{false};
    std::exception_ptr failure;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work(cancel);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    thread->start();

    // Most work ends here. Meanwhile clicks wait, as they wait behind any store work of
    // the window, so nothing starts twice.
    if (!thread->wait(QDeadlineTimer(kCancelBoxDelayMs))) {
        CancelBox box(label, parent);
        QObject::connect(&box, &QProgressDialog::canceled, &box, [&cancel, &box] {
            cancel = true;
            box.setLabelText(u"中止しています..."_qs);
        });
        QEventLoop loop;
        QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
        // The arrow over the box instead of the caller's hourglass.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        box.show();
        if (!thread->isFinished())
            loop.exec();
        QApplication::restoreOverrideCursor();
    }
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace yorukana
