#pragma once
// The import dialog: which member fields the file's columns hold and in which order,
// whether the first line is a heading, whether a known address replaces its member, and
// how the file's members agreed to receive the magazine ("同意の取得方法"), which the
// consent record keeps for every line.

#include "members/CsvImport.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace yorukana {

class TImportDlg : public QDialog {
    Q_OBJECT
public:
    // fieldNames: the current magazine's seven display names. With a doubt about the
    // file's encoding (members/Csv.h), the dialog shows the lines that break each reading
    // in both readings, and OK waits until the publisher has chosen one.
    explicit TImportDlg(const QStringList& fieldNames, QWidget* parent = nullptr,
                        const std::optional<EncodingDoubt>& doubt = std::nullopt);

    QListWidget* entryList() const { return CheckListBox1; }
    QCheckBox* headingBox() const { return CheckBox1; }
    QCheckBox* replaceBox() const { return CheckBox2; }
    // The encoding choice, shown only for a doubt (null otherwise).
    QGroupBox* encodingGroup() const { return GroupBox1; }
    QLabel* doubtLabel() const { return Label2; }
    QRadioButton* utf8Button() const { return RadioButton1; }
    QRadioButton* cp932Button() const { return RadioButton2; }
    // "同意の取得方法": a few common answers, or the publisher's own words.
    QComboBox* consentBox() const { return ComboBox1; }

    // Recorded by OK.
    const ImportMapping& mapping() const { return mapping_; }
    ImportOptions options() const { return options_; }

public Q_SLOTS:
    void Button1Click();
    void Button3Click();
    void Button4Click();

private:
    QList<ImportEntry> entries() const;
    void exchange(int row, int other);

    QStringList fieldNames_;
    ImportMapping mapping_{};
    ImportOptions options_;
    QLabel* Label1 = nullptr;
    QListWidget* CheckListBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* ComboBox1 = nullptr;
};

}  // namespace yorukana
