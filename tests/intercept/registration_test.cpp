// Registration of the interception component against a registry store in a
// temporary profile: the Navigator step, the Internet Explorer step, their
// messages, and the real component library loaded with dlopen.
#include "intercept/registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_env.h"
#include "support/scripted_prompter.h"
#include "support/temp_profile.h"

namespace fm {
namespace {

using test::ScopedEnv;

constexpr const char* kOurs = "FMRAuto.FMRAutomation";

// Navigator's registry object as it behaves: it records the handler in the
// Automation Protocols key and says whether it did.
class FakeNavigatorRegistry : public AutomationObject {
  public:
    FakeNavigatorRegistry(RegistryStore& store, std::vector<std::string>& calls, int failAtCall)
        : store_(store), calls_(calls), failAtCall_(failAtCall) {}
    bool invoke(const std::string& method, const std::vector<std::string>& args) override {
        calls_.push_back(method + "(" + args.at(0) + "," + args.at(1) + ")");
        if (static_cast<int>(calls_.size()) == failAtCall_)
            throw AutomationError("call failed");
        store_.writeValue(RegistryRoot::CurrentUser, kNavigatorProtocolsKey, args[0], args[1]);
        return true;
    }

  private:
    RegistryStore& store_;
    std::vector<std::string>& calls_;
    int failAtCall_;
};

class FakeLoader : public ComponentLoader {
  public:
    Result next{Outcome::Called, 0, {}};
    std::vector<std::string> paths;
    Result registerServer(const std::string& path) override {
        paths.push_back(path);
        return next;
    }
};

class RegistrationTest : public ::testing::Test {
  protected:
    RegistrationTest() : store(profile.path("registry.ini")) {
        std::filesystem::create_directories(exeDir);
        automation.add("Netscape.Registry.1", [this] {
            ++navigatorCreated;
            return std::make_unique<FakeNavigatorRegistry>(store, navigatorCalls, failAtCall);
        });
    }
    void putComponent(const std::string& name = kComponentFileName) {
        std::ofstream(exeDir + name) << "stand-in";
    }
    void componentClassRegistered() {
        store.createKey(RegistryRoot::ClassesRoot, componentServerKey());
    }
    void navigatorValues(std::optional<std::string> ftp, std::optional<std::string> http) {
        store.createKey(RegistryRoot::CurrentUser, kNavigatorProtocolsKey);
        const std::pair<const char*, std::optional<std::string>> values[] = {{"ftp", ftp},
                                                                             {"http", http}};
        for (const auto& [name, value] : values) {
            if (value)
                store.writeValue(RegistryRoot::CurrentUser, kNavigatorProtocolsKey, name, *value);
            else
                store.deleteValue(RegistryRoot::CurrentUser, kNavigatorProtocolsKey, name);
        }
    }
    std::optional<std::string> navigatorValue(const char* protocol) {
        return store.readValue(RegistryRoot::CurrentUser, kNavigatorProtocolsKey, protocol);
    }
    void run() {
        RegistrationContext c{exeDir, store, automation, loader, prompter};
        registerComponent(c);
    }

    test::TempProfile profile;
    std::string exeDir = profile.path("bin/");
    RegistryStore store;
    AutomationTable automation;
    FakeLoader loader;
    test::ScriptedPrompter prompter{PromptAnswer::Ok};
    int navigatorCreated = 0;
    std::vector<std::string> navigatorCalls;
    int failAtCall = 0;
};

TEST_F(RegistrationTest, SecondStartWithBothValuesSetIsQuiet) {
    putComponent();
    componentClassRegistered();
    navigatorValues(kOurs, kOurs);
    run();
    EXPECT_TRUE(prompter.shown.empty()) << prompter.shown.front();
    EXPECT_EQ(navigatorCreated, 0);
    // The component registers itself in both steps, at every start.
    EXPECT_EQ(loader.paths, std::vector<std::string>(2, exeDir + kComponentFileName));
    const std::string classId = kComponentClassId;
    EXPECT_EQ(store.readValue(RegistryRoot::LocalMachine, kIeHttpHandlerKey, "CLSID"), classId);
    EXPECT_EQ(store.readValue(RegistryRoot::LocalMachine, kIeFtpHandlerKey, "CLSID"), classId);
    EXPECT_EQ(store.readValue(RegistryRoot::ClassesRoot, componentServerKey(), "ThreadingModel"),
              "Apartment");
}

TEST_F(RegistrationTest, ForeignValuesAreDeletedAndBothProtocolsRegisteredAgain) {
    struct Case {
        std::optional<std::string> ftp, http;
    };
    for (const Case& c : {Case{kOurs, "Other.Handler"}, Case{"Other.Handler", kOurs},
                          Case{"fmrauto.fmrautomation", std::nullopt},  // compared exactly
                          Case{std::nullopt, std::nullopt}, Case{std::nullopt, kOurs}}) {
        SCOPED_TRACE(c.ftp.value_or("-") + " / " + c.http.value_or("-"));
        putComponent();
        componentClassRegistered();
        navigatorValues(c.ftp, c.http);
        // A refusing Navigator shows that the foreign values were removed before it was asked.
        failAtCall = 1;
        run();
        if (c.ftp && *c.ftp != kOurs) {
            EXPECT_EQ(navigatorValue("ftp"), std::nullopt);
        }
        if (c.http && *c.http != kOurs) {
            EXPECT_EQ(navigatorValue("http"), std::nullopt);
        }
        EXPECT_TRUE(prompter.shown.empty());  // the automation error ends the step quietly

        navigatorCalls.clear();
        navigatorValues(c.ftp, c.http);
        failAtCall = 0;
        run();
        EXPECT_EQ(navigatorCalls,
                  (std::vector<std::string>{"HHRegisterProtocol(ftp,FMRAuto.FMRAutomation)",
                                            "HHRegisterProtocol(http,FMRAuto.FMRAutomation)"}));
        EXPECT_EQ(prompter.shown,
                  (std::vector<std::string>{"FTP Handler installed.", "HTTP Handler installed."}));
        EXPECT_EQ(navigatorValue("ftp"), kOurs);
        EXPECT_EQ(navigatorValue("http"), kOurs);

        // And the next start is quiet.
        prompter.shown.clear();
        navigatorCalls.clear();
        run();
        EXPECT_TRUE(prompter.shown.empty());
        EXPECT_TRUE(navigatorCalls.empty());
        navigatorCalls.clear();
        prompter.shown.clear();
    }
}

TEST_F(RegistrationTest, SecondAutomationCallFailingEndsTheStepAfterTheFirstMessage) {
    putComponent();
    componentClassRegistered();
    navigatorValues(std::nullopt, std::nullopt);
    failAtCall = 2;
    run();
    EXPECT_EQ(prompter.shown, std::vector<std::string>{"FTP Handler installed."});
    EXPECT_EQ(navigatorValue("http"), std::nullopt);
}

TEST_F(RegistrationTest, WithoutNavigatorOnlyTheComponentRegistersItself) {
    putComponent();
    componentClassRegistered();
    run();
    EXPECT_EQ(navigatorCreated, 0);
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_FALSE(store.keyExists(RegistryRoot::CurrentUser, kNavigatorProtocolsKey));
    EXPECT_EQ(loader.paths.size(), 2u);
}

TEST_F(RegistrationTest, ProgramTableHasNoNavigatorObjectSoTheStepEndsQuietly) {
    putComponent();
    componentClassRegistered();
    navigatorValues(std::nullopt, "Other.Handler");
    AutomationTable empty;
    RegistrationContext c{exeDir, store, empty, loader, prompter};
    registerComponent(c);
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_EQ(navigatorValue("http"), std::nullopt);
    EXPECT_THROW(empty.create("Netscape.Registry.1"), AutomationError);
}

TEST_F(RegistrationTest, InternetExplorerStepMessages) {
    using O = ComponentLoader::Outcome;
    struct Case {
        const char* name;
        bool file;
        ComponentLoader::Result load;
        bool classRegistered;
        std::vector<std::string> messages;
    };
    const std::string ieFailed = "Failed to register Fetchmoor with Internet Explorer";
    const Case cases[] = {
        {"registered", true, {O::Called, 0, {}}, true, {}},
        {"missing",
         false,
         {},
         true,
         {"Missing FMRAuto.dll - this file must be in the Fetchmoor folder."}},
        {"missingAndNoClass",
         false,
         {},
         false,
         {"Missing FMRAuto.dll - this file must be in the Fetchmoor folder.", ieFailed}},
        {"loadFails", true, {O::LoadFailed, 0, "bad ELF"}, true, {"Failed to load FMRAuto.DLL"}},
        {"noEntry", true, {O::EntryMissing, 0, {}}, true, {"FMRAuto.DLL file corrupted"}},
        {"entryFails",
         true,
         {O::Called, 1, {}},
         false,
         {"Failed to register FMRAuto.DLL", ieFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempProfile fresh;
        RegistryStore own(fresh.path("registry.ini"));
        const std::string dir = fresh.path("bin/");
        std::filesystem::create_directories(dir);
        if (c.file)
            std::ofstream(dir + kComponentFileName) << "x";
        if (c.classRegistered)
            own.createKey(RegistryRoot::ClassesRoot, componentServerKey());
        FakeLoader l;
        l.next = c.load;
        test::ScriptedPrompter p{PromptAnswer::Ok};
        RegistrationContext ctx{dir, own, automation, l, p};
        registerWithInternetExplorer(ctx);
        EXPECT_EQ(p.shown, c.messages);
        // The namespace handlers are written whatever happened to the component.
        EXPECT_EQ(own.readValue(RegistryRoot::LocalMachine, kIeFtpHandlerKey, "CLSID"),
                  std::string(kComponentClassId));
        // The class key is opened, never created.
        EXPECT_EQ(own.keyExists(RegistryRoot::ClassesRoot, componentServerKey()),
                  c.classRegistered);
    }
}

TEST_F(RegistrationTest, UnwritableStoreShowsTheInternetExplorerMessageOnce) {
    putComponent();
    std::ofstream(profile.path("file")) << "not a directory";
    RegistryStore broken(profile.path("file/registry.ini"));
    RegistrationContext c{exeDir, broken, automation, loader, prompter};
    registerComponent(c);
    EXPECT_EQ(prompter.shown,
              std::vector<std::string>{"Failed to register Fetchmoor with Internet Explorer"});
}

TEST_F(RegistrationTest, ComponentFileNameMatchesWithoutCase) {
    putComponent("fmrauto.DLL");
    EXPECT_EQ(findComponentFile(exeDir), exeDir + "fmrauto.DLL");
    EXPECT_EQ(findComponentFile(profile.path("nowhere/")), "");
}

TEST(RegistryStoreTest, KeysAndValuesSurviveAsText) {
    test::TempProfile profile;
    RegistryStore store;  // the profile's registry.ini
    EXPECT_EQ(store.path(), profile.path("registry.ini"));
    EXPECT_FALSE(store.keyExists(RegistryRoot::ClassesRoot, "\\CLSID\\{X}\\InprocServer32"));
    EXPECT_THROW(store.writeValue(RegistryRoot::ClassesRoot, "\\CLSID\\{X}\\InprocServer32",
                                  "ThreadingModel", "Apartment"),
                 RegistryError);
    store.createKey(RegistryRoot::ClassesRoot, "\\CLSID\\{X}\\InprocServer32");
    // Paths match without case, with or without the leading backslash.
    EXPECT_TRUE(store.keyExists(RegistryRoot::ClassesRoot, "clsid\\{x}\\inprocserver32"));
    EXPECT_FALSE(store.keyExists(RegistryRoot::LocalMachine, "\\CLSID\\{X}\\InprocServer32"));
    store.writeValue(RegistryRoot::ClassesRoot, "CLSID\\{X}\\InprocServer32", "ThreadingModel",
                     "Apartment");
    EXPECT_EQ(store.readValue(RegistryRoot::ClassesRoot, "\\CLSID\\{X}\\InprocServer32",
                              "ThreadingModel"),
              "Apartment");
    store.deleteValue(RegistryRoot::ClassesRoot, "\\CLSID\\{X}\\InprocServer32", "ThreadingModel");
    EXPECT_EQ(store.readValue(RegistryRoot::ClassesRoot, "\\CLSID\\{X}\\InprocServer32",
                              "ThreadingModel"),
              std::nullopt);
    EXPECT_TRUE(store.keyExists(RegistryRoot::ClassesRoot, "\\CLSID\\{X}\\InprocServer32"));
    std::ifstream in(profile.path("registry.ini"));
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32]"), std::string::npos)
        << text;
}

#ifdef FMRAUTO_PATH
// The component library itself, loaded with dlopen from a program directory.
TEST(ComponentLibraryTest, RealLibraryRegistersItsClassAndInstallsManifests) {
    test::TempProfile profile;
    const std::string home = profile.path("home");
    std::filesystem::create_directories(home);
    // The manifests go to the user's directories: a home of the test's own.
    ScopedEnv homeGuard("HOME", home);
    ScopedEnv configGuard("XDG_CONFIG_HOME", std::nullopt);

    const std::string exeDir = profile.path("bin/");
    std::filesystem::create_directories(exeDir);
    std::filesystem::copy_file(FMRAUTO_PATH, exeDir + kComponentFileName);

    RegistryStore store;
    AutomationTable none;
    DlopenComponentLoader loader;
    test::ScriptedPrompter prompter{PromptAnswer::Ok};
    RegistrationContext c{exeDir, store, none, loader, prompter};
    registerComponent(c);
    EXPECT_TRUE(prompter.shown.empty()) << prompter.shown.front();
    EXPECT_EQ(store.readValue(RegistryRoot::ClassesRoot, componentServerKey(), "ThreadingModel"),
              "Apartment");
    EXPECT_EQ(store.readValue(RegistryRoot::ClassesRoot, componentServerKey(), "@"),
              exeDir + kComponentFileName);

    for (const std::string& dir : {std::string("/.mozilla/native-messaging-hosts/"),
                                   std::string("/.config/chromium/NativeMessagingHosts/"),
                                   std::string("/.config/google-chrome/NativeMessagingHosts/")}) {
        std::ifstream in(home + dir + "org.fetchmoor.intercept.json");
        const std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(text.find("\"path\":\"" + exeDir + "fetchmoor-host\""), std::string::npos)
            << dir << ": " << text;
        EXPECT_NE(text.find(dir.find("mozilla") != std::string::npos
                                ? "\"allowed_extensions\""
                                : "\"allowed_origins\":[\"chrome-extension://"),
                  std::string::npos)
            << text;
    }
}

TEST(ComponentLibraryTest, BrokenLibrariesAreReported) {
    test::TempProfile profile;
    const std::string exeDir = profile.path("bin/");
    std::filesystem::create_directories(exeDir);
    DlopenComponentLoader loader;
    RegistryStore store;
    AutomationTable none;
    test::ScriptedPrompter prompter{PromptAnswer::Ok};
    RegistrationContext c{exeDir, store, none, loader, prompter};

    std::ofstream(exeDir + "FMRAuto.DLL") << "this is not a library";
    registerWithInternetExplorer(c);
    EXPECT_EQ(prompter.shown.at(0), "Failed to load FMRAuto.DLL");

    std::filesystem::remove(exeDir + "FMRAuto.DLL");
    std::filesystem::copy_file(NO_ENTRY_LIBRARY_PATH, exeDir + kComponentFileName);
    prompter.shown.clear();
    registerWithInternetExplorer(c);
    EXPECT_EQ(prompter.shown.at(0), "FMRAuto.DLL file corrupted");
}
#endif

}  // namespace
}  // namespace fm
