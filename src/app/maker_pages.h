// The maker's addresses, opened from the tray menu, the About box and the
// library window's help menu. They live under one host of our own.
#pragma once

namespace fm {

inline constexpr char kMakerName[] = "Orvane";
inline constexpr char kProductName[] = "Fetchmoor";
inline constexpr char kProductVersion[] = "Version 1.5a";
inline constexpr char kMakerHost[] = "fetchmoor.example.org";

inline constexpr char kMakerHomePage[] = "https://fetchmoor.example.org/";
inline constexpr char kMakerUpgradePage[] = "https://fetchmoor.example.org/upgrade/";
inline constexpr char kMakerSoftwarePage[] = "https://fetchmoor.example.org/software/";
inline constexpr char kMakerSupportPage[] = "https://fetchmoor.example.org/support/";
inline constexpr char kProductPage[] = "https://fetchmoor.example.org/fetchmoor/";
inline constexpr char kMakerEmail[] = "support@fetchmoor.example.org";

}  // namespace fm
