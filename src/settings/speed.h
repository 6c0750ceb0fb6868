// The connection speed setting ("Speed" in section "Download" of
// dlmain.ini): an integer number of bits per second, chosen in the Options
// dialog and the wizard from two preset lists or typed as "Other" in kbps or
// mbps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fm {

struct SpeedPreset {
    const char* entry;   // the list entry shown
    std::int64_t value;  // what is stored
};

// The "I use a " list (modem or ISDN). "56 kbps" stores 56600, not 56000.
inline constexpr std::array<SpeedPreset, 4> kModemSpeeds{{
    {"14.4 kbps", 14400},
    {"28.8 kbps", 28800},
    {"33.6 kbps", 33600},
    {"56 kbps", 56600},
}};

// The "I use a" list (cable, T1, DSL, or ISDN). Today's speeds follow the
// original five, so a stored list position keeps its meaning.
inline constexpr std::array<SpeedPreset, 8> kBroadbandSpeeds{{
    {"128 kbps", 128000},
    {"256 kbps", 256000},
    {"384 kbps", 384000},
    {"768 kbps", 768000},
    {"1.5 mbps", 1500000},
    {"10 mbps", 10000000},
    {"100 mbps", 100000000},
    {"1000 mbps", 1000000000},
}};
// The wizard's proposal: "100 mbps".
inline constexpr int kProposedBroadbandIndex = 6;

enum class SpeedUnit { Kbps, Mbps };

// The value stored for a number typed under "Other": the number times 1000
// (kbps) or 1000000 (mbps), rounded to the nearest integer with halves
// going to the even neighbour. nullopt when the text is not a number (the
// caller then refuses it before writing anything) or the result does not
// fit in 64 bits.
//
// The number is a decimal number of the user's locale, whose decimal
// separator ('.' or ',') the caller passes: blanks around it are ignored; an
// optional sign; decimal digits with at most one decimal separator; at least
// one digit. The other separator is refused rather than guessed at, since
// "1,000" typed in an English locale means a thousand, not one. No digit
// grouping, no exponent. Arithmetic is exact (no floating point), so any
// number of decimals rounds correctly.
std::optional<std::int64_t> otherSpeedValue(std::string_view text, SpeedUnit unit,
                                            char decimalSeparator);

// What the speed controls show for a stored value.
struct SpeedChoice {
    enum class Kind { Modem, Broadband, Other };
    Kind kind = Kind::Other;
    int listIndex = -1;  // position in kModemSpeeds or kBroadbandSpeeds
    // For Other: the number and unit under "Other (please specify):". They
    // are chosen so that otherSpeedValue(otherText, unit) gives the stored
    // value back exactly: "mbps" when the value is at least 1000000 and a
    // multiple of 1000 (at most three decimals, e.g. "2.5"), else "kbps"
    // (e.g. "56", "1.234", "0.001"). Negative values are shown as such.
    std::string otherText;
    SpeedUnit unit = SpeedUnit::Kbps;
};

// decimalSeparator is the one the text uses ('.' or ','), and the one it is
// read back with.
SpeedChoice speedChoice(std::int64_t value, char decimalSeparator = '.');

}  // namespace fm
