#include "controls/ReportView.h"

#include <QHeaderView>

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
    view->setUniformRowHeights(true);
    view->setItemsExpandable(false);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->header()->setStretchLastSection(false);
    view->header()->setDefaultSectionSize(kDefaultColumnWidth);
    return view;
}

}  // namespace yorukana
