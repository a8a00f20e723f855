#pragma once
// The lists of the main window: report views over a model.

#include <QTreeView>

namespace yorukana {

// A report view: read-only, whole rows, no tree decoration, widths kept as set.
QTreeView* MakeReportView(const QString& name, QAbstractItemModel* model, QWidget* parent = nullptr);

// The widest a column is made by fitting: past it a long address would push the other
// columns out of sight.
inline constexpr int kFittedColumnLimit = 250;

// Sizes a column to its heading and the texts of its rows, up to kFittedColumnLimit;
// returns the width it got.
int FitColumnToContents(QTreeView* view, int column);

}  // namespace yorukana
