#include "platform/BackgroundJob.h"

#include "platform/Error.h"

#include <exception>
#include <new>

namespace yorukana {

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob()
{
    requestStop();
    wait();
    // ~QObject then removes the calls still queued to this object.
}

bool BackgroundJob::wait(QDeadlineTimer deadline)
{
    return !thread_ || thread_->wait(deadline);
}

void BackgroundJob::startWork(std::function<void()> work, QThread::Priority priority)
{
    Q_ASSERT(!started_);
    started_ = true;
    thread_.reset(QThread::create([this, work = std::move(work)] {
        QString failure;
        try {
            work();
        } catch (const Error& e) {
            failure = e.text();
        } catch (const std::bad_alloc&) {
            failure = u"メモリが足りないため中断しました。"_qs;
        } catch (const std::exception& e) {
            failure = u"予期しないエラーで中断しました ("_qs + QString::fromUtf8(e.what()) + u")";
        } catch (...) {
            failure = u"原因の分からないエラーで中断しました。"_qs;
        }
        if (!failure.isEmpty())
            report([this, failure] { Q_EMIT failed(failure); });
        // A receiver may destroy the job in its handler: nothing here touches it after.
        report([this] {
            ended_ = true;
            Q_EMIT ended();
        });
    }));
    thread_->start(priority);
}

void BackgroundJob::report(std::function<void()> call)
{
    // Queued to this object rather than to a receiver: the owner holds this object, so
    // while a call waits here its receivers are alive, and when the owner goes this
    // object and its queue go with it.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

}  // namespace yorukana
