// The desktop's MIME associations: .desktop entries, mimeapps.list files,
// the order of "Open With", Exec lines, and where the files are looked for.
#include "library/mime_apps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_profile.h"

namespace fm::mimeapps {
namespace {

using test::ScopedEnv;

namespace fs = std::filesystem;

DesktopEntry app(const std::string& id, std::vector<std::string> types = {}) {
    return DesktopEntry{id, id, id, std::move(types)};
}

std::vector<std::string> ids(const std::vector<const DesktopEntry*>& apps) {
    std::vector<std::string> out;
    for (const DesktopEntry* a : apps)
        out.push_back(a->id);
    return out;
}

TEST(MimeApps, DesktopEntries) {
    const struct {
        const char* label;
        std::string text;
        bool valid;
        std::string name, exec;
        std::vector<std::string> types;
    } cases[] = {
        {"an editor",
         "# comment\n[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\n"
         "Exec=gedit %U\nMimeType=text/plain;text/x-csrc;\n\n[Desktop Action new]\nName=New\n"
         "Exec=other\n",
         true,
         "Text Editor",
         "gedit %U",
         {"text/plain", "text/x-csrc"}},
        {"blanks around '=' and escapes",
         "[Desktop Entry]\nType = Application\nName = My\\sViewer\nExec = view\\s%f\n",
         true,
         "My Viewer",
         "view %f",
         {}},
        {"NoDisplay handlers stay",
         "[Desktop Entry]\nType=Application\nName=H\nExec=h\nNoDisplay=true\n",
         true,
         "H",
         "h",
         {}},
        {"Hidden means deleted",
         "[Desktop Entry]\nType=Application\nName=H\nExec=h\nHidden=true\n",
         false,
         "",
         "",
         {}},
        {"a link is no application",
         "[Desktop Entry]\nType=Link\nName=L\nURL=http://x/\n",
         false,
         "",
         "",
         {}},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=N\n", false, "", "", {}},
        {"keys of another group only",
         "[Other]\nType=Application\nName=N\nExec=n\n",
         false,
         "",
         "",
         {}},
        {"empty", "", false, "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<DesktopEntry> e = parseDesktopEntry(c.text, "x.desktop");
        ASSERT_EQ(e.has_value(), c.valid);
        if (!e)
            continue;
        EXPECT_EQ(e->id, "x.desktop");
        EXPECT_EQ(e->name, c.name);
        EXPECT_EQ(e->exec, c.exec);
        EXPECT_EQ(e->mimeTypes, c.types);
    }
}

TEST(MimeApps, MimeAppsListGroups) {
    const AssociationList l = parseMimeAppsList(
        "[Default Applications]\ntext/plain=a.desktop;b.desktop\n"
        "[Added Associations]\ntext/plain=c.desktop;\nimage/png = d.desktop ; e.desktop;\n"
        "[Removed Associations]\ntext/plain=f.desktop\n[Other]\ntext/plain=z.desktop\n");
    EXPECT_EQ(l.defaults.at("text/plain"), (std::vector<std::string>{"a.desktop", "b.desktop"}));
    EXPECT_EQ(l.added.at("text/plain"), std::vector<std::string>{"c.desktop"});
    EXPECT_EQ(l.added.at("image/png"), (std::vector<std::string>{"d.desktop", "e.desktop"}));
    EXPECT_EQ(l.removed.at("text/plain"), std::vector<std::string>{"f.desktop"});
    EXPECT_EQ(l.defaults.size(), 1u);
}

TEST(MimeApps, OpenWithOrder) {
    const std::vector<DesktopEntry> installed = {
        app("claims.desktop", {"text/plain"}),
        app("parent.desktop", {"text/plain"}),
        app("c-only.desktop", {"text/x-csrc"}),
        app("added.desktop"),
        app("user-default.desktop"),
        app("system-default.desktop"),
        app("unwanted.desktop", {"text/x-csrc", "text/plain"}),
    };
    const AssociationList user = parseMimeAppsList(
        "[Default Applications]\ntext/x-csrc=missing.desktop;user-default.desktop\n"
        "[Removed Associations]\ntext/plain=unwanted.desktop\n");
    const AssociationList system = parseMimeAppsList(
        "[Default Applications]\ntext/x-csrc=system-default.desktop\n"
        "[Added Associations]\ntext/plain=added.desktop;unwanted.desktop\n");
    const std::vector<std::string> types = {"text/x-csrc", "text/plain"};
    struct Case {
        const char* label;
        std::vector<AssociationList> lists;
        std::vector<std::string> types;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no lists: the entries claiming the type, then its broader type",
         {},
         types,
         {"c-only.desktop", "unwanted.desktop", "claims.desktop", "parent.desktop"}},
        {"the user's default first (the first installed one), the system's added next, "
         "removed ones hidden where they are claimed for that type",
         {user, system},
         types,
         {"user-default.desktop", "c-only.desktop", "unwanted.desktop", "added.desktop",
          "claims.desktop", "parent.desktop"}},
        {"the system's list alone: its default",
         {system},
         types,
         {"system-default.desktop", "c-only.desktop", "unwanted.desktop", "added.desktop",
          "claims.desktop", "parent.desktop"}},
        {"a removal hides only what lists after it add",
         {system, user},
         {"text/plain"},
         {"added.desktop", "unwanted.desktop", "claims.desktop", "parent.desktop"}},
        {"a type nobody handles", {user, system}, {"application/x-nothing"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ids(applicationsFor(c.types, c.lists, installed)), c.expected);
    }
}

TEST(MimeApps, ExecLines) {
    const std::string file = "/home/me/My Files/a&b.txt";
    struct Case {
        std::string exec;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"gedit %U", {"gedit", "file:///home/me/My%20Files/a%26b.txt"}},
        {"vlc --started-from-file %f", {"vlc", "--started-from-file", file}},
        {"viewer", {"viewer", file}},  // no file code: appended
        {"app %i %k --name=%c %F", {"app", "--name=Viewer", file}},
        {"\"/opt/My App/run\" --title \"say \\\"hi\\\"\" 100%% %f",
         {"/opt/My App/run", "--title", "say \"hi\"", "100%", file}},
        {"  spaced   %f  ", {"spaced", file}},
        {"\"unclosed %f", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        DesktopEntry e{"v.desktop", "Viewer", c.exec, {}};
        EXPECT_EQ(commandFor(e, file), c.args) << c.exec;
    }
}

TEST(MimeApps, FilesOfTheXdgDirectories) {
    test::TempProfile profile;
    const std::string d = profile.dir();
    ScopedEnv configHome("XDG_CONFIG_HOME", d + "config");
    ScopedEnv configDirs("XDG_CONFIG_DIRS", d + "etc:relative");
    ScopedEnv dataHome("XDG_DATA_HOME", d + "local");
    ScopedEnv dataDirs("XDG_DATA_DIRS", d + "usr/:" + d + "opt");
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    EXPECT_EQ(
        mimeAppsListPaths(),
        (std::vector<std::string>{
            d + "config/ubuntu-mimeapps.list", d + "config/gnome-mimeapps.list",
            d + "config/mimeapps.list", d + "etc/ubuntu-mimeapps.list",
            d + "etc/gnome-mimeapps.list", d + "etc/mimeapps.list",
            d + "local/applications/ubuntu-mimeapps.list",
            d + "local/applications/gnome-mimeapps.list", d + "local/applications/mimeapps.list",
            d + "usr/applications/ubuntu-mimeapps.list", d + "usr/applications/gnome-mimeapps.list",
            d + "usr/applications/mimeapps.list", d + "opt/applications/ubuntu-mimeapps.list",
            d + "opt/applications/gnome-mimeapps.list", d + "opt/applications/mimeapps.list"}));
    EXPECT_EQ(applicationDirectories(),
              (std::vector<std::string>{d + "local/applications", d + "usr/applications",
                                        d + "opt/applications"}));

    const auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories(fs::path(d + rel).parent_path());
        std::ofstream(d + rel) << text;
    };
    const std::string entry =
        "[Desktop Entry]\nType=Application\nExec=x %f\nMimeType=text/plain;\nName=";
    write("local/applications/editor.desktop", entry + "Mine\n");
    write("usr/applications/editor.desktop", entry + "System's\n");  // hidden by the user's
    write("usr/applications/kde/viewer.desktop", entry + "Viewer\n");
    write("usr/applications/broken.desktop", "[Desktop Entry]\nType=Application\n");
    write("usr/applications/notes.txt", entry + "Not an entry\n");
    write("config/gnome-mimeapps.list", "[Default Applications]\ntext/plain=kde-viewer.desktop\n");
    const Associations a = loadAssociations();
    ASSERT_EQ(a.lists.size(), 1u);
    std::vector<std::string> names;
    for (const DesktopEntry* e : applicationsFor({"text/plain"}, a.lists, a.entries))
        names.push_back(e->id + "=" + e->name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"kde-viewer.desktop=Viewer", "editor.desktop=Mine"}));
}

}  // namespace
}  // namespace fm::mimeapps
