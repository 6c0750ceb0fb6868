#include "component/host_session.h"

#include <ostream>
#include <stdexcept>

#include "component/json.h"
#include "component/native_messaging.h"
#include "intercept/binary_check.h"
#include "intercept/tray_channel_client.h"
#include "net/url_parts.h"

namespace fm {

std::string ChannelTrayLink::caption() {
    TrayChannelClient client;
    client.connect();
    return client.request(TrayMessage::CaptionQuery, "", captionTimeout);
}

bool ChannelTrayLink::isDownload(const std::string& url) {
    std::string why;
    if (!ensurePrivateDirectory(trayRuntimeDirectory(), &why))
        throw std::runtime_error(why);
    TrayChannelClient client;
    client.connect();
    // The block stays locked until the answer is read: another sender waits for it.
    BinaryCheckBlock block;
    block.create();
    block.setField(0, url);
    block.setAnswer(false);
    client.request(TrayMessage::BinaryCheck, "", requestTimeout);
    return block.answer();
}

void ChannelTrayLink::intercept(const std::string& payload) {
    TrayChannelClient client;
    client.connect();
    client.request(TrayMessage::InterceptRequest, payload, requestTimeout);
}

namespace {

std::string errorReply(const std::string& text) {
    return json::ObjectWriter().add("ok", false).add("error", text).str();
}

// A text member, or nothing when it is absent or not a string.
const std::string* textMember(const json::Value& v, const char* name) {
    const json::Value* m = v.get(name);
    return m && m->isString() ? &m->text : nullptr;
}

// Short, one line, no control characters: what a checksum beside a link can be.
bool usableChecksumHint(const std::string& text) {
    if (text.empty() || text.size() > 200)
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

}  // namespace

std::optional<std::string> urlProblem(const std::string& url) {
    if (url.empty())
        return "The address is empty.";
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "The address contains a control character.";
    const std::string scheme = detail::lowerScheme(url);
    if ((scheme != "http" && scheme != "https" && scheme != "ftp") ||
        url.compare(scheme.size(), 3, "://") != 0)
        return "Only http, https and ftp addresses can be handed to Fetchmoor.";
    return std::nullopt;
}

std::string browserTagFor(const std::string& url) {
    const std::string scheme = detail::lowerScheme(url);
    return scheme == "https" ? "http" : scheme;
}

std::string interceptPayload(const std::string& tag, const std::string& url,
                             const std::string& description, const BrowserContext& context) {
    if (tag.find('\r') != std::string::npos || url.find('\r') != std::string::npos)
        throw std::invalid_argument("A browser tag or an address must not contain a line break.");
    if (tag.find('\0') != std::string::npos || url.find('\0') != std::string::npos ||
        description.find('\0') != std::string::npos)
        throw std::invalid_argument("The request must not contain a zero character.");
    std::string payload = tag + '\r' + url + '\r' + description;
    payload.push_back('\0');
    // After the zero byte, where a program that reads only the text does not look.
    return payload + encodeBrowserContext(context);
}

std::string handleHostMessage(const std::string& message, TrayLink& link) {
    if (!json::isValidUtf8(message))
        return errorReply("The message is not valid UTF-8.");
    std::string parseError;
    const auto parsed = json::parse(message, &parseError);
    if (!parsed)
        return errorReply("The message is not valid JSON: " + parseError + ".");
    const json::Value& m = *parsed;
    if (m.kind != json::Value::Kind::Object)
        return errorReply("The message must be a JSON object.");
    const std::string* type = textMember(m, "type");
    if (!type)
        return errorReply("The message has no \"type\".");

    try {
        if (*type == "caption") {
            const std::string caption = link.caption();
            return json::ObjectWriter()
                .add("ok", true)
                .add("caption", json::isValidUtf8(caption) ? caption : std::string())
                .add("intercepting", caption == kInterceptingCaption)
                .str();
        }
        if (*type == "isDownload" || *type == "intercept") {
            const std::string* url = textMember(m, "url");
            if (!url)
                return errorReply("The message has no \"url\".");
            if (auto problem = urlProblem(*url))
                return errorReply(*problem);
            if (*type == "isDownload") {
                if (url->size() > kBinaryCheckFieldSize)
                    return errorReply("The address is too long to be checked.");
                return json::ObjectWriter()
                    .add("ok", true)
                    .add("download", link.isDownload(*url))
                    .str();
            }
            const json::Value* tagValue = m.get("tag");
            if (tagValue && !tagValue->isString())
                return errorReply("\"tag\" must be a text.");
            std::string tag = tagValue ? tagValue->text : browserTagFor(*url);
            if (tag.empty())
                tag = browserTagFor(*url);
            const json::Value* descValue = m.get("description");
            if (descValue && !descValue->isString())
                return errorReply("\"description\" must be a text.");
            const std::string description = descValue ? descValue->text : std::string();
            BrowserContext context;
            for (const auto& [member, field] : {std::pair{"cookie", &BrowserContext::cookie},
                                                std::pair{"referrer", &BrowserContext::referer},
                                                std::pair{"userAgent", &BrowserContext::userAgent},
                                                std::pair{"fileName", &BrowserContext::fileName}}) {
                const json::Value* v = m.get(member);
                if (v && !v->isString())
                    return errorReply(std::string("\"") + member + "\" must be a text.");
                if (v)
                    context.*field = v->text;
            }
            // A checksum is the page's hint, not the user's word: one the request cannot carry
            // is left out rather than costing the download.
            const json::Value* checksumValue = m.get("checksum");
            if (checksumValue && !checksumValue->isString())
                return errorReply("\"checksum\" must be a text.");
            if (checksumValue && usableChecksumHint(checksumValue->text))
                context.checksum = checksumValue->text;
            const std::string payload = interceptPayload(tag, *url, description, context);
            link.intercept(payload);
            return json::ObjectWriter().add("ok", true).str();
        }
        return errorReply("Unknown message type \"" + *type + "\".");
    } catch (const std::exception& e) {
        return errorReply(e.what());
    }
}

int runNativeHost(int inFd, int outFd, TrayLink& link, std::ostream& log) {
    for (;;) {
        const NativeRead r = readNativeMessage(inFd);
        switch (r.status) {
            case NativeRead::Status::Message:
                if (!writeNativeMessage(outFd, handleHostMessage(r.bytes, link))) {
                    log << "fetchmoor-host: the browser closed the reply pipe\n";
                    return 1;
                }
                break;
            case NativeRead::Status::EndOfInput:
                return 0;
            case NativeRead::Status::TooLarge:
                // The rest of the stream cannot be trusted: say why and stop.
                log << "fetchmoor-host: refused a message of " << r.announced
                    << " bytes (the limit is " << kMaxNativeMessage << ")\n";
                writeNativeMessage(outFd, errorReply("The message is too large."));
                return 1;
            case NativeRead::Status::Truncated:
                log << "fetchmoor-host: the browser's message was cut off\n";
                return 1;
            case NativeRead::Status::Failed:
                log << "fetchmoor-host: reading from the browser failed\n";
                return 1;
        }
    }
}

}  // namespace fm
