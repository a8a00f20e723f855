/*
 * Configures a tree view as a flat, read-only list and fits single columns to their contents.
 */
#include "controls/ReportView.h"

#include <QHeaderView>

#include <algorithm>

namespace yorukana {
namespace {

constexpr int kDefaultColumnWidth = 50;

}  // namespace

QTreeView* MakeReportView(const QString& name, QAbstractItemModel* model, QWidget* parent)
{
    auto* view = new QTreeView(parent);
    view->setObjectName(name);
    view->setModel(model);
    view->setRootIsDecorated(false);
    // Equal row heights spare the view from measuring each row of a long list.
    view->setUniformRowHeights(true);
    view->setItemsExpandable(false);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A stretched last section would override the width FitColumnToContents gives it.
    view->header()->setStretchLastSection(false);
    view->header()->setDefaultSectionSize(kDefaultColumnWidth);
    return view;
}

int FitColumnToContents(QTreeView* view, int column)
{
    // The tree view's own size hint is protected; the item view's public one reaches it.
    const QAbstractItemView* items = view;
    // The wider of heading and cells counts, then the limit: a heading of 80 and cells of 300 give
    // 250.
    const int wanted = std::max(view->header()->sectionSizeHint(column), items->sizeHintForColumn(column));
    const int width = std::min(wanted, kFittedColumnLimit);
    view->header()->resizeSection(column, width);
    return width;
}

}  // namespace yorukana
