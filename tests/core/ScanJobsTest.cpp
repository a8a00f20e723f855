// What the returned mail dialog says a plan will do before it is applied: each number a
// publisher agrees to, counted the way the apply does it.

#include "sending/ScanJobs.h"

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Builds scan plans by hand and checks the three totals CountScanPlan draws from them, then the
// question ApplyScanQuestion words from such totals. PlanItem fills just the verdict, member index
// and message uid, the fields the rows vary. An empty uid stands for an item with no message in
// the mailbox to remove.
ScanItem PlanItem(ScanVerdict verdict, int userIdx, const char* uid)
{
    ScanItem item;
    item.verdict = verdict;
    item.userIdx = userIdx;
    item.uid = QString::fromLatin1(uid);
    return item;
}

}  // namespace

TEST(ScanPlanCountsTest, EachNumberCountsWhatTheApplyDoes)
{
    using V = ScanVerdict;
    struct Case {
        const char* fault;  // what a wrong count would be
        QList<ScanItem> items;
        int counted, paused, removed;
    };
    // In the second row the two bounces give counted 2, member 4 is paused once despite two items,
    // and three uids give removed 3.
    const Case cases[] = {
        {"nothing acts: no question at all",
         {PlanItem(V::OtherMagazine, 0, "a"), PlanItem(V::Untied, 0, "b"), PlanItem(V::Ignored, 3, "c"),
          PlanItem(V::Unreadable, 0, "d")},
         0, 0, 0},
        {"a member paused by a bounce and asking to stop is one member",
         {PlanItem(V::BouncePause, 4, "a"), PlanItem(V::Unsubscribe, 4, "b"), PlanItem(V::Bounce, 5, "c")},
         2, 1, 3},
        {"a refusal the send recorded is counted but removes no message",
         {PlanItem(V::Refusal, 6, ""), PlanItem(V::RefusalPause, 7, "")}, 2, 1, 0},
        {"a message handled before is removed, counted nowhere", {PlanItem(V::Handled, 0, "a")}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        ScanPlan plan;
        plan.items = c.items;
        const ScanPlanCounts counts = CountScanPlan(plan);
        EXPECT_EQ(counts.counted, c.counted) << c.fault;
        EXPECT_EQ(counts.paused, c.paused) << c.fault;
        EXPECT_EQ(counts.removed, c.removed) << c.fault;
        // A plan that only removes messages must still report something to do.
        EXPECT_EQ(counts.anything(), c.counted + c.paused + c.removed > 0) << c.fault;
    }
    // With counted 0 the counting clause is left out, while the pausing clause stays even at 0.
    EXPECT_EQ(ApplyScanQuestion({2, 1, 3}),
              u"返送 2 件を回数に数え、1 人を配信停止にし、3 通をメールボックスから削除します。よろしいですか？"_qs);
    EXPECT_EQ(ApplyScanQuestion({0, 0, 1}), u"0 人を配信停止にし、1 通をメールボックスから削除します。よろしいですか？"_qs);
}
