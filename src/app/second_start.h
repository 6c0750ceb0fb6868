// A start of the program while it already runs for this user.
#pragma once

#include <string>
#include <vector>

namespace fm {

class Prompter;

// Hands the arguments (without the program name) to the running instance
// over the tray channel; it brings its library window to the front and takes
// them as its command line. Returns the exit status of this start: 0 once
// the running instance has answered; otherwise the reason is shown (on
// standard error and in a message box, since a second start from a desktop
// launcher has no terminal) and the status is 1.
int handOverToRunningInstance(const std::vector<std::string>& arguments, Prompter& prompter);

}  // namespace fm
