#include "settings/speed.h"

#include <cstdlib>

namespace fm {

namespace {

using U128 = unsigned __int128;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int decimalsOf(SpeedUnit unit) {
    return unit == SpeedUnit::Kbps ? 3 : 6;
}

std::uint64_t scaleOf(SpeedUnit unit) {
    return unit == SpeedUnit::Kbps ? 1000 : 1000000;
}

}  // namespace

std::optional<std::int64_t> otherSpeedValue(std::string_view text, SpeedUnit unit,
                                            char decimalSeparator) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);

    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::size_t sep = text.find(decimalSeparator);
    std::string_view whole = text.substr(0, sep);
    std::string_view fraction =
        sep == std::string_view::npos ? std::string_view{} : text.substr(sep + 1);
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    for (char c : whole) {
        if (!isDigit(c))
            return std::nullopt;
    }
    for (char c : fraction) {
        if (!isDigit(c))
            return std::nullopt;
    }

    // 2^63 is below 10^19: more whole digits than that (after leading
    // zeros) cannot fit, and stopping early keeps the 128-bit sum exact.
    while (whole.size() > 1 && whole.front() == '0')
        whole.remove_prefix(1);
    if (whole.size() > 19)
        return std::nullopt;

    const int decimals = decimalsOf(unit);
    U128 magnitude = 0;
    for (char c : whole)
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    magnitude *= scaleOf(unit);
    U128 kept = 0;
    for (int i = 0; i < decimals; ++i) {
        kept = kept * 10 + (static_cast<std::size_t>(i) < fraction.size()
                                ? static_cast<unsigned>(fraction[static_cast<std::size_t>(i)] - '0')
                                : 0u);
    }
    magnitude += kept;

    // Round what is left after the kept decimals: above half up, below half
    // down, exactly half to the even neighbour.
    if (fraction.size() > static_cast<std::size_t>(decimals)) {
        std::string_view rest = fraction.substr(static_cast<std::size_t>(decimals));
        const char first = rest.front();
        const bool moreAfter = rest.find_first_not_of('0', 1) != std::string_view::npos;
        if (first > '5' || (first == '5' && (moreAfter || (magnitude & 1) != 0)))
            ++magnitude;
    }

    const U128 limit = static_cast<U128>(INT64_MAX) + (negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    if (negative)
        return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(magnitude));
    return static_cast<std::int64_t>(magnitude);
}

SpeedChoice speedChoice(std::int64_t value, char decimalSeparator) {
    SpeedChoice choice;
    for (std::size_t i = 0; i < kModemSpeeds.size(); ++i) {
        if (kModemSpeeds[i].value == value) {
            choice.kind = SpeedChoice::Kind::Modem;
            choice.listIndex = static_cast<int>(i);
            return choice;
        }
    }
    for (std::size_t i = 0; i < kBroadbandSpeeds.size(); ++i) {
        if (kBroadbandSpeeds[i].value == value) {
            choice.kind = SpeedChoice::Kind::Broadband;
            choice.listIndex = static_cast<int>(i);
            return choice;
        }
    }
    // Unsigned magnitude, so the most negative value has one too.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    choice.unit = magnitude >= 1000000 && magnitude % 1000 == 0 ? SpeedUnit::Mbps : SpeedUnit::Kbps;
    const std::uint64_t scale = scaleOf(choice.unit);
    std::string text = value < 0 ? "-" : "";
    text += std::to_string(magnitude / scale);
    if (std::uint64_t part = magnitude % scale; part != 0) {
        std::string digits = std::to_string(part);
        digits.insert(0, static_cast<std::size_t>(decimalsOf(choice.unit)) - digits.size(), '0');
        while (digits.back() == '0')
            digits.pop_back();
        text += decimalSeparator;
        text += digits;
    }
    choice.otherText = std::move(text);
    return choice;
}

}  // namespace fm
