#include "compose/FEditorPanel.h"

#include "compose/MailEditor.h"
#include "controls/JapaneseFont.h"

#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

namespace yorukana {
namespace {

constexpr int kEditorFontPixels = 16;

// The space between the editor's frame and its text. It must stay within half a column:
// the editor is one spare column wider than the text it holds, and that column pays for
// the margins on both sides.
constexpr int kTextMargin = 2;

// Underlines each marked character of a block, as the block is laid out: only the lines
// that change are looked at again.
class MarkHighlighter final : public QSyntaxHighlighter {
public:
    MarkHighlighter(QTextDocument* document, const bool& utf8WhenNeeded)
        : QSyntaxHighlighter(document), utf8WhenNeeded_(utf8WhenNeeded)
    {
        format_.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        format_.setUnderlineColor(Qt::red);
        format_.setForeground(QColor(192, 0, 0));
    }

protected:
    void highlightBlock(const QString& text) override
    {
        for (const MarkedCharacter& mark : MarkedCharacters(text, utf8WhenNeeded_))
            setFormat(int(mark.position), int(mark.length), format_);
    }

private:
    const bool& utf8WhenNeeded_;
    QTextCharFormat format_;
};

}  // namespace

TEditorPanel::TEditorPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Panel2"));
    setAutoFillBackground(true);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(223, 223, 223));
    setPalette(grey);

    const QFont font = JapaneseFixedFont(kEditorFontPixels);

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setFont(font);
    RichEdit1->document()->setDefaultFont(font);
    RichEdit1->document()->setDocumentMargin(kTextMargin);
    RichEdit1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Japanese has no spaces to break at; a line breaks at its width wherever it must.
    RichEdit1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1->setAttribute(Qt::WA_InputMethodEnabled, true);
    marks_ = new MarkHighlighter(RichEdit1->document(), utf8WhenNeeded_);
    RichEdit1->viewport()->installEventFilter(this);

    Panel3 = new QLabel(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFont(font);
    Panel3->setAutoFillBackground(true);
    QPalette ruler = Panel3->palette();
    ruler.setColor(QPalette::Window, Qt::white);
    ruler.setColor(QPalette::WindowText, Qt::blue);
    Panel3->setPalette(ruler);
    Panel3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Panel3->setTextFormat(Qt::PlainText);
    // The ruler's first column stands over the editor's first column.
    Panel3->setContentsMargins(RichEdit1->frameWidth() + kTextMargin, 1, 0, 1);
    Panel3->setFixedHeight(Panel3->fontMetrics().height() + 2);

    setColumnSize(kDefaultColumnSize);
}

int TEditorPanel::charWidth() const
{
    return RichEdit1->fontMetrics().horizontalAdvance(QLatin1Char('A'));
}

int TEditorPanel::wholeWidth() const
{
    const int chrome = RichEdit1->width() - RichEdit1->maximumViewportSize().width();
    const QMargins margins = contentsMargins();
    return charWidth() * (2 * columnSize_ + 1) + chrome + margins.left() + margins.right();
}

void TEditorPanel::setUtf8WhenNeeded(bool on)
{
    if (on == utf8WhenNeeded_)
        return;
    utf8WhenNeeded_ = on;
    marks_->rehighlight();
}

QString TEditorPanel::markAt(int position) const
{
    const QTextBlock block = RichEdit1->document()->findBlock(position);
    if (!block.isValid())
        return {};
    const qsizetype inBlock = position - block.position();
    for (const MarkedCharacter& mark : MarkedCharacters(block.text(), utf8WhenNeeded_))
        if (inBlock >= mark.position && inBlock < mark.position + mark.length)
            return mark.reason;
    return {};
}

bool TEditorPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == RichEdit1->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The cursor nearest the point stands before or after the character under it.
        const QTextCursor cursor = RichEdit1->cursorForPosition(help->pos());
        const int position = help->pos().x() < RichEdit1->cursorRect(cursor).x() ? cursor.position() - 1
                                                                                  : cursor.position();
        const QString reason = markAt(position);
        if (reason.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), reason, RichEdit1->viewport());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TEditorPanel::setColumnSize(int columnSize)
{
    columnSize_ = columnSize;
    Panel3->setText(BuildRuler(columnSize));
    placeChildren();
}

void TEditorPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void TEditorPanel::placeChildren()
{
    const QRect area = contentsRect();
    Panel3->setGeometry(area.left(), area.top(), area.width(), Panel3->height());
    // Frame and the always-shown scroll bar lie outside the client width: an editor whose
    // columns fit only without them fills the area too, so none of it lies beyond the area
    // (under the preview beside it).
    const int chrome = RichEdit1->width() - RichEdit1->maximumViewportSize().width();
    const EditorWidth width = EditorClientWidth(columnSize_, charWidth(), area.width() - chrome);
    const int outer = width.fillsArea ? area.width() : width.pixels + chrome;
    RichEdit1->setGeometry(area.left(), area.top() + Panel3->height(), outer,
                           qMax(0, area.height() - Panel3->height()));
}

}  // namespace yorukana
