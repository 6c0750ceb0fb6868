// Starting the program with the user's desktop session: an XDG autostart
// entry $XDG_CONFIG_HOME/autostart/Fetchmoor.desktop (~/.config when the
// variable is unset or not absolute), created when the choice is on and
// removed when it is off.
#pragma once

#include <string>

namespace fm::autostart {

// Where the entry lives.
std::string entryPath();

// The running executable's absolute path (from /proc/self/exe); empty when
// it cannot be told.
std::string runningExecutable();

// The Exec= value that starts `program` with no arguments: the path as one
// quoted argument, escaped as the Desktop Entry format requires ('"', '`',
// '$' and '\' escaped inside the quotes, '%' doubled, then the string
// escapes of the value itself).
std::string execValue(const std::string& program);

// The whole entry for `program`.
std::string entryText(const std::string& program);

// Writes the entry (replacing an existing one) atomically, creating the
// autostart directory when missing. Throws std::runtime_error with
// "Unable to write to <path>" when it cannot be written.
void createEntry(const std::string& program);

// Removes the entry. A missing entry, or one that cannot be removed, is not
// reported: the choice is kept in dlmain.ini either way.
void removeEntry();

// The start-up operation: create (for the running executable) or remove.
void apply(bool startWithSession);

}  // namespace fm::autostart
