// The background job controller: what the work reports reaches its owner on the owner's
// thread, in order, and never after the owner (or the job) is gone; a stop is a request
// and a wait that runs no event.

#include "platform/BackgroundJob.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace yorukana;

namespace {

// Reports 1, 2, 3, ... until asked to stop. The count of reports posted lives outside the
// job: the work must not touch a member of a job class, which goes before the base joins.
class Ticker final : public BackgroundJob {
    Q_OBJECT
public:
    explicit Ticker(std::shared_ptr<std::atomic<int>> posted) : posted_(std::move(posted)) {}
    void start()
    {
        startWork([this, posted = posted_] {
            for (int n = 1; !stopFlag(); ++n) {
                report([this, n] { Q_EMIT tick(n); });
                ++*posted;
                QThread::usleep(100);
            }
        });
    }
    void startThrowing(const QString& text)
    {
        startWork([text] { throw Error(text); });
    }

Q_SIGNALS:
    void tick(int n);

private:
    std::shared_ptr<std::atomic<int>> posted_;
};

// Every delivery to any owner, alive or not.
int deliveries = 0;

// Holds its job, as a window holds its send. A report that reached an owner already
// destroyed would write into freed memory: AddressSanitizer names it, and the count of
// deliveries shows it in any build.
struct Owner : QObject {
    std::shared_ptr<std::atomic<int>> posted = std::make_shared<std::atomic<int>>(0);
    std::vector<int> seen;
    int seenAtEnd = -1;
    QStringList failures;
    Ticker job{posted};

    Owner()
    {
        connect(&job, &Ticker::tick, this, [this](int n) {
            ++deliveries;
            seen.push_back(n);
        });
        connect(&job, &BackgroundJob::failed, this, [this](const QString& text) { failures << text; });
        connect(&job, &BackgroundJob::ended, this, [this] { seenAtEnd = int(seen.size()); });
    }
};

void WaitForPosts(const std::atomic<int>& posted, int count)
{
    const QDeadlineTimer deadline(30000);
    while (posted < count && !deadline.hasExpired())
        QThread::msleep(1);
    ASSERT_GE(posted, count);
}

void DeliverUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class BackgroundJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QCoreApplication::processEvents();
        deliveries = 0;
    }
};

TEST_F(BackgroundJobTest, StopAndWaitMidRunRunNoEventThenEverythingArrivesInOrderAndEndedLast)
{
    Owner owner;
    owner.job.start();
    WaitForPosts(*owner.posted, 50);
    owner.job.requestStop();
    ASSERT_TRUE(owner.job.wait(QDeadlineTimer(30000)));
    // The wait ran no event loop: nothing was delivered meanwhile, and the end is still to come.
    EXPECT_EQ(deliveries, 0);
    EXPECT_TRUE(owner.job.isRunning());
    EXPECT_FALSE(owner.job.hasEnded());

    DeliverUntil([&] { return owner.job.hasEnded(); });
    const int posted = *owner.posted;
    ASSERT_EQ(int(owner.seen.size()), posted);
    for (int i = 0; i < posted; ++i)
        ASSERT_EQ(owner.seen[size_t(i)], i + 1);
    EXPECT_EQ(owner.seenAtEnd, posted) << "ended() comes after every report";
    EXPECT_FALSE(owner.job.isRunning());
    EXPECT_TRUE(owner.failures.isEmpty());
}

TEST_F(BackgroundJobTest, AnOwnerDestroyedWhileReportsAreQueuedGetsNoneOfThem)
{
    auto owner = std::make_unique<Owner>();
    owner->job.start();
    WaitForPosts(*owner->posted, 50);
    // Destroying the owner destroys its job: the work is asked to stop and joined, with
    // its reports still queued.
    owner.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, 0);
}

TEST_F(BackgroundJobTest, AJobDestroyedBeforeItsOwnerTakesItsQueuedReportsAlong)
{
    auto posted = std::make_shared<std::atomic<int>>(0);
    QObject receiver;
    std::vector<int> seen;
    {
        Ticker job(posted);
        QObject::connect(&job, &Ticker::tick, &receiver, [&seen](int n) { seen.push_back(n); });
        job.start();
        WaitForPosts(*posted, 20);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty());
}

TEST_F(BackgroundJobTest, WorkThatThrowsReportsItsTextThenEnds)
{
    Owner owner;
    owner.job.startThrowing(u"送信できません: 理由"_qs);
    DeliverUntil([&] { return owner.job.hasEnded(); });
    EXPECT_EQ(owner.failures, QStringList{u"送信できません: 理由"_qs});
    EXPECT_EQ(owner.seenAtEnd, 0);
}

TEST_F(BackgroundJobTest, AJobNeverStartedWaitsForNothing)
{
    Owner owner;
    EXPECT_TRUE(owner.job.wait(QDeadlineTimer(0)));
    EXPECT_FALSE(owner.job.isRunning());
}

}  // namespace

#include "BackgroundJobTest.moc"
