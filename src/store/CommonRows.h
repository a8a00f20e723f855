#pragma once
// Settings-like values of the store live in rows of CommonTBL: key1 says what kind of value
// a row holds, key2 which one of that kind (a magazine's number, a sequence number, or 0
// when the kind has one row), and int1..int3, str1..str3 hold the value. A new kind needs
// no change of the schema and travels in every backup.
//
// Kinds in use (key1): 100 server settings (key2 1 SMTP, 2 POP), 101 the UTF-8 choice
// magazines without a row of kind 115 take and new magazines start with (key2 0; int1 1 =
// UTF-8 for text ISO-2022-JP does not carry, 0 = ISO-2022-JP always; no row = 1), 102 the store's identity (key2 0; str1 the store id,
// str2 the key of unsubscribe tokens, both hex; store/StoreIdentity.h), 104 a magazine's
// unsubscribe URL (key2 the MagIdx; str1 the URL; no row = none), 105 the sending caps of
// the server settings (key2 0; int1 per minute, int2 per hour, int3 per day, 0 = no
// limit; no row = none), 106 the mailbox returned mail is read from
// (sending/ScanAccount.h), 107 "同時接続数" of the server settings (key2 0; int1 the
// number of connections; no row = 1), 108 the highest magazine number ever given (key2 0;
// int1 the number; store/MagazineData.h), 109 the sending hours of the server settings
// (key2 0; int1 bit 0 "送信する時間帯" on, bit 1 "毎時 0 分前後を避ける"; int2 and int3 the
// first and the end minute of the day; no row = off), 110 how late a scheduled send may
// still go by itself (key2 0; int1 minutes; no row = 60), 111 a magazine's HTML part (key2
// the MagIdx; int1 1 = "HTML でも送る" by default, 0 = text alone; str1 the template's name,
// NULL for the default one; no row = text alone with the default template;
// store/MagazineRecord.h), 115 a magazine's UTF-8 choice (key2 the MagIdx; int1 as in kind
// 101; no row = kind 101's value; store/MagazineRecord.h), 1000 update files (key2 a
// sequence number). A new kind takes a number of its own, listed here; a kind whose key2 is
// a magazine's number is also listed in MagazineCommonKinds() (store/MagazineData.cpp), so
// that it goes with its magazine.

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace yorukana {

inline constexpr int kStoreIdentityRow = 102;
inline constexpr int kUnsubscribeUrlRow = 104;
inline constexpr int kMagazineNumberRow = 108;
inline constexpr int kMagazineHtmlRow = 111;
inline constexpr int kMailCharsetKey = 101;
inline constexpr int kMagazineUtf8Row = 115;

struct CommonRow {
    int key2 = 0;
    std::array<qint64, 3> numbers{};  // int1, int2, int3 (NULL reads as 0)
    std::array<QString, 3> texts;     // str1, str2, str3; a null QString is NULL
    bool operator==(const CommonRow&) const = default;
};

// The row of the kind with this key2, if there is one.
std::optional<CommonRow> ReadCommonRow(int key1, int key2);

// Every row of the kind, by key2.
QList<CommonRow> ReadCommonRows(int key1);

// Replaces the values of the row of the kind with row.key2, or adds it, in one statement
// each way (a caller's transaction holds them together with its other work).
void WriteCommonRow(int key1, const CommonRow& row);

// The row of the kind with fresh.key2; when there is none, fresh is added first. Two
// connections doing this at once end with the same row.
CommonRow ReadOrAddCommonRow(int key1, const CommonRow& fresh);

// Removes the row of the kind with this key2; returns whether there was one.
bool DeleteCommonRow(int key1, int key2);

}  // namespace yorukana
