#pragma once
// The per-user preferences: named integer and text values that survive from one run to
// the next, apart from the store. A value of the wrong kind counts as absent.

#include <QList>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace yorukana {

// Where the preferences live, chosen by the data folder alone, so the desktop program
// and the command line find the same file for the same data folder however each was
// started: for the default data folder the user's own QSettings("quenlit",
// "DiviRidozave2"), that is ~/.config/quenlit/DiviRidozave2.conf; for any other
// "DiviRidozave2.conf" inside that data folder, so that a second store never picks up the
// column layout of the first.
std::unique_ptr<QSettings> OpenPreferenceStore();

class Preferences {
public:
    Preferences();

    bool exists(const QString& name) const;
    std::optional<int> integer(const QString& name) const;
    std::optional<QString> text(const QString& name) const;
    void setInteger(const QString& name, int value);
    void setText(const QString& name, const QString& value);
    void sync();

private:
    std::unique_ptr<QSettings> settings_;
};

// ---- The member list's column order, "MemberOrder" + magazine number ----

// The eleven column kinds, in the order of their keys M, A, U, F1..F3, C1, C2, D1, D2, S.
enum class MemberColumn { Name, Address, Url, Flag1, Flag2, Flag3, Count1, Count2, Date1, Date2, AddDate };

inline constexpr int kMemberColumnKinds = 11;
inline constexpr int kMaxMemberColumns = 32;

QString MemberColumnKey(MemberColumn kind);                       // "M", "A", ... "S"
std::optional<MemberColumn> MemberColumnFromKey(QStringView key);
QList<MemberColumn> AllMemberColumns();                           // the eleven, in key order

// The preference name for a magazine: "MemberOrder" followed by its number.
QString MemberOrderName(int magIdx);

// What a new magazine gets: name and address shown, all else hidden.
inline constexpr const char* kDefaultMemberOrder = "M:1,A:1,U:0,F1:0,F2:0,F3:0,C1:0,C2:0,D1:0,D2:0,S:0,";

struct MemberOrderItem {
    QString key;   // text before the item's first ":" (may be a key of no column)
    bool shown;    // the character right after that ":" is "1"
};

// Cuts the text into items, each running up to and including its comma; text after the
// last comma is ignored.
QList<MemberOrderItem> ParseMemberOrder(QStringView text);

// The shown columns, left to right, at most 32; unknown keys and hidden items add nothing.
QList<MemberColumn> MemberColumnsFromOrder(QStringView text);

// The text of items, each "key:1," or "key:0,".
QString FormatMemberOrder(const QList<MemberOrderItem>& items);

}  // namespace yorukana
