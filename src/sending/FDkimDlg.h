#pragma once
// "DKIM 署名": the DKIM keys of one From domain, as `yorukana-cli dkim` has them. The list
// shows each key's selector, algorithm, state and whether the DNS answers with it; the
// field under it holds the chosen key's records to publish, to be copied into the DNS
// provider's form. "この鍵で署名" and "DNS を確認" ask the DNS off the window's thread, in a
// job the dialog holds; the dialog cannot be closed while one runs.

#include "sending/DkimKeys.h"

#include <QDialog>
#include <QList>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace yorukana {

class TDkimDlg : public QDialog {
    Q_OBJECT
public:
    // For the domain of the address (a magazine's, as typed); a store error is thrown.
    explicit TDkimDlg(const QString& fromAddress, QWidget* parent = nullptr);
    ~TDkimDlg() override;

    const QString& domain() const { return domain_; }
    QTreeWidget* keyList() const { return TreeWidget1; }
    QPlainTextEdit* recordField() const { return Memo1; }
    bool dnsRunning() const { return job_ && job_->isRunning(); }

public Q_SLOTS:
    void Button1Click();  // 新しい鍵...
    void Button2Click();  // この鍵で署名
    void Button3Click();  // DNS を確認
    void Button4Click();  // 削除
    void Button5Click();  // 書き出し...
    void Button6Click();  // 取り込み...
    void Button7Click();  // コピー
    void reject() override;

Q_SIGNALS:
    // A DNS job ended and its answer is shown.
    void dnsFinished();

private:
    void reload();
    void showRecord();
    void startJob(std::unique_ptr<DkimDnsJob> job);
    const DkimKeySet* chosen() const;

    QString domain_;
    QList<DkimKeySet> sets_;
    QList<DkimDnsResult> dns_;
    std::unique_ptr<DkimDnsJob> job_;

    QLabel* Label1 = nullptr;
    QTreeWidget* TreeWidget1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;  // 閉じる
};

}  // namespace yorukana
