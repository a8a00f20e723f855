#pragma once
// The lists of the main window: report views over a model.

#include <QTreeView>

namespace yorukana {

// A report view: read-only, whole rows, no tree decoration, widths kept as set.
QTreeView* MakeReportView(const QString& name, QAbstractItemModel* model, QWidget* parent = nullptr);

}  // namespace yorukana
