// Telling a first start from a start whose settings file was lost or damaged.
//
// "FirstRun" of dlmain.ini alone cannot tell: an empty or unreadable settings
// file reads as the defaults, FirstRun true among them, and the default
// library would then be built a second time on top of the user's own (a
// second "Programs" sharing Programs.ini, and so on). A start is therefore a
// first run only when no library exists either.
#pragma once

#include <string>

namespace fm {

// True when headers.ini exists with anything in it: a library, even an
// empty or damaged one, that a first run must not build over.
bool libraryExists();

// "FirstRun" (section "Main" of dlmain.ini, default true) and no library.
bool isFirstRun();

// Looks at dlmain.ini before anything reads it. A file that cannot be read,
// or holds no settings at all (blank while a library exists, or no section
// line), is set aside as "dlmain.ini.damaged" (".damaged.2", ... when such a
// file exists already, so an earlier one is never replaced) and the program
// goes on with the defaults, leaving the library as it is. Returns the
// message for the user, or "" when the file is sound or absent.
std::string setAsideDamagedSettings();

}  // namespace fm
