// The local files a drag carries (from the desktop or another folder's pane);
// anything that is not a local file is left out.
#pragma once

#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace fm {

inline QStringList droppedLocalFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace fm
