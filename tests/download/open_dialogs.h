// Deletes every download dialog still open, so that no dialog of one test
// outlives its profile into the next.
#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>

#include "download/tfrm_asker.h"

namespace fm::test {

inline void deleteOpenDownloadDialogs() {
    QList<QPointer<TfrmAsker>> askers;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<TfrmAsker*>(w))
            askers << a;
    // Guarded: deleting one dialog may take another with it.
    for (const auto& a : askers)
        delete a.data();
}

}  // namespace fm::test
