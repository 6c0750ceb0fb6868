// What a drag carries: local files (from the desktop or another folder's
// pane), or addresses to download (a link dragged from a browser).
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

// The http, https and ftp addresses of a drag: its text/uri-list, else its
// text when that is one address.
inline QStringList droppedAddresses(const QMimeData* data) {
    QStringList addresses;
    if (!data)
        return addresses;
    QList<QUrl> urls = data->urls();
    if (urls.isEmpty() && data->hasText())
        urls = {QUrl(data->text().trimmed(), QUrl::StrictMode)};
    for (const QUrl& url : urls) {
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !url.host().isEmpty() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
             scheme == QLatin1String("ftp")))
            addresses << url.toString(QUrl::FullyEncoded);
    }
    return addresses;
}

}  // namespace fm
