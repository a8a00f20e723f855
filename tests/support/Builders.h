#pragma once
// What many tests set up the same way: a fresh data store, a magazine, its members. A test
// changes the fields it is about and leaves the rest as these make them.

#include "store/MagazineRecord.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <map>

namespace yorukana::test {

// Closes the store, deletes the data folder's store (with its WAL files) and makes a
// fresh one, as "yorukana-cli init" does. The window tests whose form opens the store
// itself stop here.
void MakeFreshDataStore();

// MakeFreshDataStore, then opens the store on this thread.
void OpenFreshDataStore();

// A magazine of the usual publisher ("発行者" <owner@example.jp>) with the default field
// names, sent to all at once (not individually) under the addressee name given.
MagazineRecord TestMagazine(const QString& name = u"週刊"_qs, const QString& atena = {});

// Inserts the magazine; its number.
int AddTestMagazine(const MagazineRecord& record = TestMagazine());

// Magazine rows with these numbers and nothing but a name ("マガジンN"), for tests of
// members that need only their magazine to exist; a number already there is left as it is.
void AddBareMagazines(const QList<int>& numbers);

// Members 会員1 … 会員n at m1@example.jp … mn@example.jp, added on 2024-01-01 in one
// transaction.
void AddTestMembers(int magIdx, int n);

// Every row of every table of the open store, in the store's order, with NULL and '' told
// apart: compared before and after a step that must change nothing.
std::map<QString, QList<QVariantList>> StoreSnapshot();

}  // namespace yorukana::test
