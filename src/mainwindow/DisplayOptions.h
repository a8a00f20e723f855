#pragma once
// The display options dialog's entries and the MemberOrder text they give.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace yorukana {

struct DisplayOptionEntry {
    QString caption;
    bool ticked = false;
};

// The eleven captions in key order M, A, U, F1..D2, S: "メンバー名", "メールアドレス",
// "url", the seven field names, "登録日".
QStringList DisplayOptionCaptions(const QStringList& fieldNames);

// The dialog's entries for a magazine whose MemberOrder is memberOrder (nullopt when the
// preference is absent: all eleven ticked in key order). Otherwise each item in turn
// brings the first entry with its key's caption to the next place and ticks it when shown;
// unknown keys are skipped; entries no item names stay below, unticked.
QList<DisplayOptionEntry> DisplayOptionEntries(const std::optional<QString>& memberOrder,
                                               const QStringList& fieldNames);

// The MemberOrder text of the entries, top to bottom. Each entry's key is that of the
// first caption equal to its text, so two equal captions (a flag named "url") give the
// same key twice.
QString MemberOrderFromEntries(const QList<DisplayOptionEntry>& entries, const QStringList& fieldNames);

// "上へ" and "下へ": swaps the entry at row with its neighbour and returns where it went
// (row unchanged at the edge or for an invalid row).
int MoveDisplayOptionEntry(QList<DisplayOptionEntry>& entries, int row, int delta);

}  // namespace yorukana
