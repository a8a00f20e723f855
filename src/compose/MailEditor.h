#pragma once
// The measures of the mail editor: the column ruler over the body, the editor's width for
// a display width, the body's length as the status bar shows it, and the stored display
// width. The display width counts full-width characters; one is two half-width columns.

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace yorukana {

// Used while no ColumnSize is stored; the display width dialog then offers 80.
inline constexpr int kDefaultColumnSize = 40;
inline constexpr int kOfferedColumnSize = 80;
inline constexpr int kMinColumnSize = 0;
inline constexpr int kMaxColumnSize = 128;

// One character per half-width column: the decade's last digit at every tenth column
// (from column 0), "-" elsewhere. 40 gives "0---------1---------2...7---------".
QString BuildRuler(int columnSize);

// The editor's width for a display width: `pixels` is the client width that holds
// 2 x columnSize columns and one spare when that fits into `available` (the client width
// of the area around the editor); otherwise `fillsArea` is set and the editor's outer
// width is `available`.
struct EditorWidth {
    int pixels;
    bool fillsArea;
};
EditorWidth EditorClientWidth(int columnSize, int charWidth, int available);

// "%d 文字": the body's length in Shift_JIS bytes, each line end (CR LF, LF or CR)
// counting 2, the length of a CR LF.
QString BodyLengthText(QStringView body);
qsizetype BodyLength(QStringView body);

// A character the editor marks because mail does not carry it as it is, and why: an
// ISO-2022-JP message cannot hold it for every reader (機種依存文字, characters CP932 lacks),
// or it is a user-defined character, which no reader can show.
struct MarkedCharacter {
    qsizetype position = 0;
    qsizetype length = 1;  // 2 for a surrogate pair
    QString reason;        // shown on hover, as the magazine's UTF-8 choice makes it
    bool operator==(const MarkedCharacter&) const = default;
};

// The marked characters of the text in order, for a magazine whose UTF-8 choice is
// `utf8WhenNeeded` (store/MagazineRecord.h).
QList<MarkedCharacter> MarkedCharacters(QStringView text, bool utf8WhenNeeded);

// The stored ColumnSize preference, nullopt when there is none.
std::optional<int> StoredColumnSize();
void StoreColumnSize(int columnSize);

}  // namespace yorukana
