#pragma once
// A find dialog that stays open beside its window: a search text and "次を検索", searching
// down only (the case, whole-word and direction choices are shown but cannot be changed).

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace yorukana {

class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent = nullptr);

    QString findText() const;
    void setFindText(const QString& text);
    QLineEdit* textEdit() const { return edit_; }
    QPushButton* findButton() const { return find_; }

Q_SIGNALS:
    // "次を検索" was pressed.
    void find();

private:
    QLineEdit* edit_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QRadioButton* up_ = nullptr;
    QRadioButton* down_ = nullptr;
};

}  // namespace yorukana
