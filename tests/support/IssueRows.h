#pragma once
// Issues written straight into the store for history tests: a MagInfo row and one MagHist
// row per recipient, as recording an issue leaves them.

#include <QList>
#include <QString>

namespace yorukana::test {

struct TestIssue {
    int magIdx = 1;
    QString addDate;       // "yyyy/mm/dd hh:nn:ss"
    QString title;
    QString body;          // as typed; stored escaped
    QString condition;     // the description
    QList<int> recipients; // UserIdx of each MagHist row
};

// Records the issue under the next issue number and returns that number.
int AddIssue(const TestIssue& issue);

// A member of the magazine with a name, an address and, optionally, paused and flags; the
// magazine's bare row (AddBareMagazines) is made when there is none.
int AddTestMember(int magIdx, const QString& name, const QString& address, bool paused = false, bool flag1 = false,
                  bool flag2 = false);

}  // namespace yorukana::test
