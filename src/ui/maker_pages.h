// The maker's pages, opened from the tray menu, the About box and the
// library window's menus. They are sections (topics) of the manual shipped
// with the program, so they exist wherever the program does.
#pragma once

namespace fm {

inline constexpr char kMakerName[] = "Orvane";
inline constexpr char kProductName[] = "Fetchmoor";
inline constexpr char kProductVersion[] = "Version 1.5a";
// Where the pages are, as "Main Site (...)" shows it.
inline constexpr char kMakerHost[] = "Fetchmoor Help";

// Topics of the manual.
inline constexpr char kMakerHomePage[] = "Fetchmoor_Home";
inline constexpr char kMakerUpgradePage[] = "Whats_New";
inline constexpr char kMakerSoftwarePage[] = "Other_Tools";
inline constexpr char kMakerSupportPage[] = "Support";
inline constexpr char kMakerEmail[] = "support@fetchmoor.example.org";

}  // namespace fm
