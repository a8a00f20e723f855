#pragma once
// The history dialog: the recipients of one issue, or the members a send condition
// selects, one member line each.

#include "history/MemberLines.h"
#include "sending/Conditions.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QListView;
class QPushButton;

namespace yorukana {

class MemberLinesModel;

enum class HistMode { Recipients, Targets };

class THistDlg : public QDialog {
    Q_OBJECT
public:
    // Recipients: the issue (magIdx, magCnt); the clause is not used.
    // Targets: the members of magIdx that clause (the text after "from MagUser U") selects;
    // magCnt is not used.
    // Reads the store while it is made; a store error leaves the constructor.
    THistDlg(int magIdx, int magCnt, HistMode mode, const QString& clause = {}, QWidget* parent = nullptr);
    // The target list of a send page condition, with its bound values.
    THistDlg(int magIdx, const TargetClause& clause, QWidget* parent);
    // A target list read before (TargetList), so its reading could be cancelled.
    THistDlg(MemberLines targets, QWidget* parent);

    MemberLinesModel* model() const { return model_; }

private:
    THistDlg(int magIdx, int magCnt, HistMode mode, const std::function<MemberLines()>& targets, QWidget* parent);
    void copySelection();

    QLabel* Label1 = nullptr;  // "送信日時", or "対象者一覧"
    QLabel* Label2 = nullptr;  // the send date
    QLabel* Label3 = nullptr;  // "件名"
    QLabel* Label4 = nullptr;  // the title
    QPushButton* Button1 = nullptr;
    QListView* ListBox1 = nullptr;
    MemberLinesModel* model_ = nullptr;
};

}  // namespace yorukana
