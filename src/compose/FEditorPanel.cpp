#include "compose/FEditorPanel.h"

#include "compose/MailEditor.h"
#include "controls/JapaneseFont.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>

namespace yorukana {
namespace {

constexpr int kEditorFontPixels = 16;

// The space between the editor's frame and its text. It must stay within half a column:
// the editor is one spare column wider than the text it holds, and that column pays for
// the margins on both sides.
constexpr int kTextMargin = 2;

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
