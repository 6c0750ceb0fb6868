// Registration of the interception component at every start: its own
// self-registration, the Navigator protocol hooks and the Internet Explorer
// namespace handlers, kept in the registry store. Nothing is ever unregistered.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "intercept/registry_store.h"
#include "core/install_layout.h"

namespace fm {

class Prompter;

// The component's fixed identities.
inline constexpr const char* kComponentProgId = "FMRAuto.FMRAutomation";
inline constexpr const char* kComponentClassId = "{5E0B7C3A-94D2-4F61-8A1E-3C7B29D4E6F0}";

inline constexpr const char* kNavigatorProtocolsKey =
    "\\Software\\Netscape\\Netscape Navigator\\Automation Protocols";
inline constexpr const char* kIeHttpHandlerKey =
    "\\SOFTWARE\\Classes\\PROTOCOLS\\Name-Space Handler\\http\\FMR.IEClickMon";
inline constexpr const char* kIeFtpHandlerKey =
    "\\SOFTWARE\\Classes\\PROTOCOLS\\Name-Space Handler\\ftp\\FMR.IEClickMon";
// "\CLSID\<class identifier>\InprocServer32"
std::string componentServerKey();

// A failed creation of an automation object or a failed call on one.
class AutomationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An automation object: methods called by name with text arguments.
class AutomationObject {
  public:
    virtual ~AutomationObject() = default;
    // The method's boolean result; throws AutomationError when the call fails.
    virtual bool invoke(const std::string& method, const std::vector<std::string>& args) = 0;
};

// The automation objects that can be created by programmatic identifier. The
// program's table is empty: no Navigator registry object exists here, so
// creating "Netscape.Registry.1" fails and the Navigator step ends quietly.
class AutomationTable {
  public:
    using Factory = std::function<std::unique_ptr<AutomationObject>()>;
    void add(const std::string& progId, Factory factory);
    // Throws AutomationError when the identifier is unknown.
    std::unique_ptr<AutomationObject> create(const std::string& progId) const;

  private:
    std::map<std::string, Factory> factories_;
};

// Loads the component and calls its "DllRegisterServer".
class ComponentLoader {
  public:
    enum class Outcome {
        Called,        // the entry point ran; result holds what it returned
        LoadFailed,    // the library could not be loaded
        EntryMissing,  // it has no "DllRegisterServer"
    };
    struct Result {
        Outcome outcome = Outcome::LoadFailed;
        long result = 0;
        std::string detail;  // the loader's own error text
    };
    virtual ~ComponentLoader() = default;
    // Loads the library at path, calls the entry point and releases the library.
    virtual Result registerServer(const std::string& path) = 0;
};

// dlopen / dlsym / dlclose.
class DlopenComponentLoader : public ComponentLoader {
  public:
    Result registerServer(const std::string& path) override;
};

// The component's file in a directory: "<dir>/FMRAuto.dll", or an entry
// whose name differs from it only in letter case. Empty when there is none.
std::string findComponentFile(const std::string& directory);

struct RegistrationContext {
    std::string executableDirectory;  // where the component lies
    RegistryStore& store;
    const AutomationTable& automation;
    ComponentLoader& loader;
    Prompter& prompter;
};

// The two steps in their order: Navigator, then Internet Explorer. Never throws.
void registerComponent(RegistrationContext& context);
void registerWithNavigator(RegistrationContext& context);
void registerWithInternetExplorer(RegistrationContext& context);

}  // namespace fm
