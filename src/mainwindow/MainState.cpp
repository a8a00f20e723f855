/*
 * Each change is stored before its signal goes out, so slots reading the getters see the new
 * values; reset changes state without emitting anything.
 */
#include "mainwindow/MainState.h"

namespace yorukana {

void MainState::selectMagazine(int magIdx, const MagazineFields& fields)
{
    magazine_ = magIdx;
    fields_ = fields;
    Q_EMIT currentMagazineChanged(magIdx);
}

void MainState::clearMagazine()
{
    magazine_ = -1;
    Q_EMIT currentMagazineChanged(-1);
}

void MainState::setMagazineFields(const MagazineFields& fields)
{
    fields_ = fields;
    Q_EMIT magazineFieldsChanged();
}

void MainState::reset()
{
    magazine_ = -1;
    condition_ = {};
}

}  // namespace yorukana
