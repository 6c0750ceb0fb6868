#include "intercept/intake.h"

namespace fm {

std::string interceptText(std::string_view payload) {
    const auto zero = payload.find('\0');
    return std::string(zero == std::string_view::npos ? payload : payload.substr(0, zero));
}

InterceptFields splitInterceptFields(std::string_view text) {
    InterceptFields fields;
    auto cr = text.find('\r');
    if (cr == std::string_view::npos) {
        fields.description = std::string(text);
        return fields;
    }
    fields.browserTag = std::string(text.substr(0, cr));
    text.remove_prefix(cr + 1);
    cr = text.find('\r');
    if (cr == std::string_view::npos) {
        fields.description = std::string(text);
        return fields;
    }
    fields.url = std::string(text.substr(0, cr));
    fields.description = std::string(text.substr(cr + 1));
    return fields;
}

std::string targetFileNameOf(std::string_view url) {
    const auto sep = url.find_last_of("\\:");
    if (sep != std::string_view::npos)
        url.remove_prefix(sep + 1);
    const auto slash = url.find_last_of('/');
    if (slash != std::string_view::npos)
        url.remove_prefix(slash + 1);
    std::string name(url);
    // One character kind after the other, in the order the rule names them.
    for (char bad : std::string_view("\\:*?\"<>|")) {
        std::erase(name, bad);
    }
    return name;
}

std::string urlBaseOf(std::string_view url, std::string_view targetFileName) {
    std::string base(url);
    if (targetFileName.empty())
        return base;
    const auto at = base.rfind(targetFileName);
    if (at != std::string::npos)
        base.erase(at, targetFileName.size());
    return base;
}

std::string protocolTagFor(std::string_view browserTag, std::string_view url) {
    if (browserTag != "IE")
        return std::string(browserTag);
    const auto slash = url.find('/');
    if (slash == std::string_view::npos || slash == 0)
        return {};
    return std::string(url.substr(0, slash - 1));
}

PreparedDownload prepareDownload(std::string_view payload) {
    PreparedDownload prepared;
    prepared.fields = splitInterceptFields(interceptText(payload));
    prepared.targetFileName = targetFileNameOf(prepared.fields.url);
    prepared.urlBase = urlBaseOf(prepared.fields.url, prepared.targetFileName);
    prepared.protocolTag = protocolTagFor(prepared.fields.browserTag, prepared.fields.url);
    return prepared;
}

std::vector<std::string> commandLineMessages(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return {};
    return {arguments[0], arguments.size() > 1 ? arguments[1] : std::string()};
}

}  // namespace fm
