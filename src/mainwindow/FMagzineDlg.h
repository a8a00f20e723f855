#pragma once
// The magazine dialog: adds a magazine or edits one. OK checks the fields in order and
// stores; a refused field gets the focus.

#include "mainwindow/Magazines.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace yorukana {

class ByteLimitEdit;
class TDkimDlg;
class TSignDlg;

class TMagzineDlg : public QDialog {
    Q_OBJECT
public:
    // Add mode: empty fields and the default field names. Reads the signature list; a
    // store error is thrown.
    explicit TMagzineDlg(QWidget* parent = nullptr);
    // Edit mode for the magazine of that number. Names may differ only in the case of
    // ASCII letters, so the list's row loads by number, never by name. A store error, or
    // a number no magazine has, is thrown.
    explicit TMagzineDlg(int magIdx, QWidget* parent = nullptr);

    MagazineDialogMode mode() const { return mode_; }
    // The number of the magazine stored (edit: the one loaded; add: the new one, -1 before).
    int magIdx() const { return magIdx_; }
    QString magazineName() const;

    // Null for None and the template, which is no edit.
    ByteLimitEdit* edit(MagazineField field) const;
    QComboBox* signatureList() const { return ComboBox1; }
    QCheckBox* useUserNameBox() const { return CheckBox1; }
    QCheckBox* sendHtmlBox() const { return CheckBox3; }
    QComboBox* htmlTemplateList() const { return ComboBox2; }
    QCheckBox* utf8Box() const { return CheckBox2; }
    QLabel* signatureLink() const { return Label4; }
    TSignDlg* signatureEditor() const { return signEditor_; }

    // Fills the signature list again, keeping the chosen name when it is still listed.
    void refillSignatures();

public Q_SLOTS:
    void Button1Click();  // OK
    void Label4Click();   // the signature link: the signature editor, then the list again
    void Button3Click();  // "DKIM 署名...": the keys of the address's domain

protected:
    // Enter, Return and Space on the focused signature link open the editor.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The one construction of every mode (the public ones only say which), so no mode
    // can go without a control or the signature editor. nullopt: add mode.
    TMagzineDlg(const std::optional<StoredMagazine>& stored, QWidget* parent);
    void buildControls();
    void loadStored(const StoredMagazine& stored, const QStringList& signatures);
    MagazineRecord record() const;

    MagazineDialogMode mode_ = MagazineDialogMode::Add;
    int magIdx_ = -1;

    std::array<ByteLimitEdit*, 12> edits_{};  // by MagazineField, Name first
    // One editor for every click on the link while this dialog is open.
    TSignDlg* signEditor_ = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;  // the UTF-8 choice
    QCheckBox* CheckBox3 = nullptr;  // "HTML でも送る"
    QComboBox* ComboBox2 = nullptr;  // the HTML template
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    // The DKIM dialog while it is open.
    QPointer<TDkimDlg> dkimDialog_;
};

}  // namespace yorukana
