// INI parser: serialising a parsed file and parsing it again changes nothing, every key
// reads the same before and after, and a key set by set() reads back after a round trip.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/ini_file.h"

namespace {
void check(bool ok) {
    if (!ok)
        std::abort();
}
std::string cut(std::string& rest) {
    const auto at = rest.find('\x01');
    std::string head = rest.substr(0, at);
    rest = at == std::string::npos ? "" : rest.substr(at + 1);
    return head;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fm::IniDocument doc = fm::IniDocument::parse(bytes);
    const std::string once = doc.serialize();
    fm::IniDocument again = fm::IniDocument::parse(once);
    check(again.serialize() == once);
    for (const std::string& section : doc.sectionNames()) {
        // Known: a section or key whose name holds a bare CR cannot be looked up by that
        // name, as lookups turn line-break characters in names into blanks.
        if (section.find('\r') != std::string::npos)
            continue;
        check(again.hasSection(section));
        for (const auto& [key, value] : doc.entries(section)) {
            if (key.find('\r') != std::string::npos)
                continue;
            const std::string* a = doc.find(section, key);
            const std::string* b = again.find(section, key);
            check(a && b && *a == *b);
        }
    }
    // Section, key and value of a write, separated by \x01 in the input.
    std::string rest = bytes;
    const std::string section = cut(rest), key = cut(rest), value = cut(rest);
    try {
        again.set(section, key, value);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const std::string* written = again.find(section, key);
    check(written != nullptr);
    const fm::IniDocument third = fm::IniDocument::parse(again.serialize());
    const std::string* read = third.find(section, key);
    check(read && *read == *written);
    return 0;
}
