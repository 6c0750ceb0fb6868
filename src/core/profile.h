// Where the program keeps its INI files: the profile directory.
#pragma once

#include <string>

namespace fm {

// A profile directory, found once when a program starts and handed on from there.
class Profile {
  public:
    enum class Kind {
        Named,     // $FETCHMOOR_HOME, or a directory a caller chose
        Portable,  // the executable's directory, which holds dlmain.ini
        Xdg,       // $XDG_CONFIG_HOME/fetchmoor/ (or ~/.config/fetchmoor/)
    };

    // The profile by the environment: $FETCHMOOR_HOME when set; else the
    // executable's directory when it holds dlmain.ini (portable use); else
    // $XDG_CONFIG_HOME/fetchmoor/ (or ~/.config/fetchmoor/). The directory is
    // created when missing (0700); the XDG one is kept at 0700.
    static Profile locate();

    // The profile at a directory the caller chose (a '/' is added when
    // missing); created when missing. Kind Named.
    explicit Profile(std::string directory);

    // Ends in '/'.
    const std::string& directory() const { return directory_; }
    // The full path of a file of the profile, e.g. file("dlmain.ini").
    std::string file(const std::string& name) const { return directory_ + name; }
    Kind kind() const { return kind_; }

    // The root under which the default library and new sections go when no
    // root is configured: the profile directory, except for the XDG profile,
    // where it is the user's download directory followed by "Fetchmoor/" (a
    // library does not belong among configuration files).
    std::string defaultLibraryRoot() const;

    // The profile this process runs with: the one set at start-up (main, the
    // component's entry point, a test's TempProfile). When none was set, it is
    // located once from the environment at the first call and kept.
    static Profile current();
    static void setCurrent(const Profile& profile);
    // Forgets the profile set, so the next current() locates one again.
    static void clearCurrent();

  private:
    Profile(std::string directory, Kind kind);

    std::string directory_;
    Kind kind_ = Kind::Named;
};

// Profile::current().directory(), created again should it have gone.
std::string programDirectory();

// Profile::current().file(name), e.g. profileFile("dlmain.ini").
std::string profileFile(const std::string& name);

// Profile::current().defaultLibraryRoot().
std::string defaultLibraryRoot();

// The user's download directory from user-dirs.dirs, else ~/Downloads;
// ends in '/'.
std::string userDownloadDirectory();

// The user's documents directory, as `xdg-user-dir DOCUMENTS` names it (from
// user-dirs.dirs), when it exists; else ~/Documents when that exists; else
// the home directory. Ends in '/'.
std::string userDocumentsDirectory();

}  // namespace fm
