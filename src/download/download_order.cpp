#include "download/download_order.h"

#include "download/asker_state.h"
#include "net/url_parts.h"

namespace fm {

DownloadOrder DownloadOrder::of(const PreparedDownload& prepared) {
    DownloadOrder order;
    order.url = prepared.fields.url;
    order.protocolTag = prepared.protocolTag;
    order.targetFileName = prepared.targetFileName;
    order.urlBase = prepared.urlBase;
    order.fileName = prepared.fileName;
    order.nameChosen = prepared.browserNamed;
    order.cookie = prepared.context.cookie;
    order.cookieOrigin = prepared.context.cookieOrigin;
    order.referer = prepared.context.referer;
    order.userAgent = prepared.context.userAgent;
    return order;
}

DownloadOrder DownloadOrder::ofAddress(const std::string& address,
                                       const std::string& folderDirectory,
                                       const std::string& fileName) {
    DownloadOrder order;
    order.url = address;
    order.protocolTag = protocolTagFor("IE", address);
    order.targetFileName = targetFileNameOf(address);
    order.urlBase = urlBaseOf(address, order.targetFileName);
    order.folderDirectory = folderDirectory;
    order.fileName = fileName;
    order.nameChosen = true;
    return order;
}

}  // namespace fm
