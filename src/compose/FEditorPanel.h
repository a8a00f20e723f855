#pragma once
// The area of the mail page under the top bar: the column ruler across its top and the
// body editor under it, docked to the left and as wide as the display width asks (or as
// the area allows). The editor wraps its lines at its own width, so a line holds as many
// columns as the ruler shows. Characters mail does not carry as they are (機種依存文字,
// characters Shift_JIS lacks, user-defined ones) are underlined in red, with the reason
// on hover (compose/MailEditor.h, MarkedCharacters).

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QSyntaxHighlighter;

namespace yorukana {

class TEditorPanel : public QWidget {
    Q_OBJECT
public:
    explicit TEditorPanel(QWidget* parent = nullptr);

    QLabel* ruler() const { return Panel3; }
    QPlainTextEdit* editor() const { return RichEdit1; }

    // Takes the display width in full-width characters: new ruler text, new editor width.
    void setColumnSize(int columnSize);
    int columnSize() const { return columnSize_; }

    // Width in pixels of one half-width column of the editor's font.
    int charWidth() const;
    // The panel's width that shows every column of the display width with the editor's
    // frame and scroll bar: what a neighbour beside it should leave it.
    int wholeWidth() const;

    // The current magazine's UTF-8 choice, which the reasons of the marks depend on.
    void setUtf8WhenNeeded(bool on);
    // The reason of the mark on the character at a position of the document; empty for none.
    QString markAt(int position) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Hover on a marked character shows its reason.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places ruler and editor for the panel's present size.
    void placeChildren();

    int columnSize_ = 0;
    bool utf8WhenNeeded_ = true;
    QLabel* Panel3 = nullptr;
    QPlainTextEdit* RichEdit1 = nullptr;
    QSyntaxHighlighter* marks_ = nullptr;
};

}  // namespace yorukana
