#pragma once
// The condition editor: the free send condition in display form, built from the items and
// connectors or typed, checked against the store, saved to and loaded from ".whr" files.

#include "sending/ConditionText.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace yorukana {

class TSQLEditDlg : public QDialog {
    Q_OBJECT
public:
    // fieldNames: the current magazine's seven display names; display: the kept display form.
    TSQLEditDlg(const QStringList& fieldNames, const QString& display, QWidget* parent = nullptr);

    // After OK: the checked SQL form and the memo's display form (CR LF line ends).
    QString sqlForm() const { return sql_; }
    QString displayForm() const;

    QPlainTextEdit* memo() const { return Memo1; }
    // Picks the field of the builder's "項目" list, as the user's choice does.
    void chooseField(int index);

public Q_SLOTS:
    void ComboBox1Change(int index);
    void Button1Click();
    void Button5Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void Button2Click();
    void Button3Click();

private:
    // The memo translated and checked, the check cancellable; nullopt when cancelled.
    std::optional<TranslatedCondition> translateAndCheck();
    // Puts text in at the caret (before a selection, which stays), then the caret to the end.
    void insertAtCaret(const QString& text);

    QStringList fieldNames_;
    QString sql_;

    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
};

}  // namespace yorukana
