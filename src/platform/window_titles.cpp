#include "platform/window_titles.h"

#include <qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fm {

namespace {

// A desktop has far fewer windows; the cap keeps one misbehaving window
// manager from making the dialog read megabytes.
constexpr uint32_t kMaxWindows = 4096;

std::string cutTitle(const QString& title) {
    QList<uint> characters = title.toUcs4();
    if (characters.size() > kWindowTitleLength)
        characters.resize(kWindowTitleLength);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                             characters.size())
        .toStdString();
}

std::vector<std::string> ownWindowTitles() {
    std::vector<std::string> titles;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible())
            titles.push_back(cutTitle(w->title()));
    return titles;
}

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeReply>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // Only an atom someone created can name a property that is set.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
        xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, uint32_t longs, uint32_t offset = 0) {
    return xcb_get_property(c, 0, window, property, type, offset, longs);
}

struct Property {
    PropertyReply reply;  // null when the property is not set
    bool windowGone = false;
};

Property takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    Property p{PropertyReply(xcb_get_property_reply(c, cookie, &error))};
    p.windowGone = error && error->error_code == XCB_WINDOW;
    std::free(error);
    if (p.reply && p.reply->type == XCB_ATOM_NONE)
        p.reply.reset();
    return p;
}

std::vector<xcb_window_t> windowList(xcb_connection_t* c, xcb_window_t root, xcb_atom_t list) {
    if (list == XCB_ATOM_NONE)
        return {};
    PropertyReply reply =
        takeProperty(c, askProperty(c, root, list, XCB_ATOM_WINDOW, kMaxWindows)).reply;
    // Beyond the cap, the windows kept are the last: the top of the stack, or
    // the newest.
    if (reply && reply->format == 32 && reply->bytes_after > 0) {
        const uint32_t total =
            (xcb_get_property_value_length(reply.get()) + reply->bytes_after) / 4;
        reply = takeProperty(c, askProperty(c, root, list, XCB_ATOM_WINDOW, kMaxWindows,
                                            total - kMaxWindows))
                    .reply;
    }
    if (!reply || reply->format != 32)
        return {};
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<xcb_window_t>(ids, ids + count);
}

QString propertyText(const PropertyReply& reply, xcb_atom_t utf8) {
    if (!reply || reply->format != 8)
        return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    if (reply->type == utf8)
        return QString::fromUtf8(bytes, length);
    // STRING is Latin-1; so is compound text until its first escape sequence.
    return QString::fromLatin1(bytes, length);
}

// The windows' stacking order starts at the bottom; a list without it is in
// the order of mapping. Either way the last is the likeliest to be on top.
std::vector<xcb_window_t> topWindowsFirst(xcb_connection_t* c, xcb_window_t root) {
    std::vector<xcb_window_t> windows = windowList(c, root, atom(c, "_NET_CLIENT_LIST_STACKING"));
    if (windows.empty())
        windows = windowList(c, root, atom(c, "_NET_CLIENT_LIST"));
    std::reverse(windows.begin(), windows.end());
    return windows;
}

std::vector<std::string> x11WindowTitles(xcb_connection_t* c) {
    if (!c || xcb_connection_has_error(c))
        return {};
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (screens.rem == 0)
        return {};
    const std::vector<xcb_window_t> windows = topWindowsFirst(c, screens.data->root);
    if (windows.empty())
        return {};
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const bool askNetName = netName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE;
    // Enough 32-bit units for the kept characters at four bytes each.
    constexpr uint32_t titleLongs = kWindowTitleLength;

    // All questions go out before the first answer is awaited: one round trip
    // for the whole list, not one per window. Every question asked is answered
    // below, so no reply is left queued in the connection.
    std::vector<xcb_get_property_cookie_t> netNames, names;
    for (xcb_window_t w : windows) {
        if (askNetName)
            netNames.push_back(askProperty(c, w, netName, utf8, titleLongs));
        names.push_back(askProperty(c, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, titleLongs));
    }
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Property wide = askNetName ? takeProperty(c, netNames[i]) : Property{};
        const Property plain = takeProperty(c, names[i]);
        // A window closed since the list was read is no longer on the desktop.
        if (wide.windowGone || plain.windowGone)
            continue;
        QString title;
        if (wide.reply && wide.reply->type == utf8)
            title = propertyText(wide.reply, utf8);
        if (title.isEmpty())
            title = propertyText(plain.reply, utf8);
        titles.push_back(cutTitle(title));
    }
    return titles;
}

}  // namespace

std::vector<std::string> desktopWindowTitles() {
    if (!qGuiApp)
        return {};
    std::vector<std::string> titles;
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            titles = x11WindowTitles(x11->connection());
    }
#endif
    return titles.empty() ? ownWindowTitles() : titles;
}

}  // namespace fm
