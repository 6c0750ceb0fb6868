/*
 * Holds an INI file as lines in a preamble and in sections. A line keeps its raw text whenever
 * key, '=' and value alone would not write it back exactly, so serialize() returns an unedited
 * file line for line, with LF line ends and any UTF-8 byte order mark it had. Lookups fold ASCII
 * case and go through index_, which holds (folded name, position) pairs sorted by name. Any change
 * to the number or order of sections_ needs reindex() or a sorted insert, as removeSection() and
 * set() do. parseIniInteger reads decimal or 0x-hex numbers.
 */
#include "core/ini_file.h"

#include <climits>
#include <cstdint>
#include <string_view>

#include "core/ini_internal.h"

namespace fm {

namespace detail {

// Only ASCII letters fold; UTF-8 and other bytes pass unchanged, so "Ä" and "ä" stay different
// names.
char foldChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = foldChar(c);
    return out;
}

// Whether a (any case) equals b (already folded).
bool equalsFolded(std::string_view a, std::string_view folded) {
    if (a.size() != folded.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldChar(a[i]) != folded[i])
            return false;
    }
    return true;
}

}  // namespace detail

using detail::equalsFolded;
using detail::fold;
using detail::foldChar;

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimView(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// A value, key or section name must stay on one line, or a value could
// smuggle a key or a section of its own into the file.
std::string oneLine(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// A name as callers give it, made comparable with the names in the file:
// line breaks become blanks (as set() writes them) and the ends are trimmed.
std::string cleanName(std::string_view s) {
    if (s.find_first_of("\r\n") == std::string_view::npos)
        return std::string(trimView(s));
    return std::string(trimView(oneLine(s)));
}

// fold(cleanName(s)) in one allocation, as it runs at every lookup. Line
// breaks count as blanks when trimming, so trimming first is the same.
std::string foldedName(std::string_view s) {
    std::string out(trimView(s));
    for (char& c : out)
        c = (c == '\r' || c == '\n') ? ' ' : foldChar(c);
    return out;
}

// The length of the longest prefix of at most max bytes that does not end
// inside a UTF-8 sequence. Bytes that are not UTF-8 (the 0xFF separator,
// Latin-1 text) are cut anywhere.
std::size_t utf8SafeCut(std::string_view s, std::size_t max) {
    if (s.size() <= max)
        return s.size();
    auto cont = [&](std::size_t i) { return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
    // A cut before a byte that is not a continuation byte never splits a sequence.
    if (!cont(max))
        return max;
    // Walk back over at most three continuation bytes to the lead byte.
    std::size_t lead = max;
    while (lead > 0 && max - lead < 3 && cont(lead - 1))
        --lead;
    // The prefix is all continuation bytes back to the start, so there is no lead byte, and the
    // cut stays where asked.
    if (lead == 0)
        return max;
    --lead;
    unsigned char b = static_cast<unsigned char>(s[lead]);
    // The lead byte's top bits give the sequence length. For "abé" (61 62 C3 A9) with max 3, lead
    // walks back to 2 (C3, length 2). Since 2 + 2 > 3 and A9 is a continuation byte, the cut is 2
    // and "ab" is kept.
    std::size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || lead + len <= max)
        return max;
    // Only a well-formed sequence is kept whole.
    for (std::size_t i = lead + 1; i < lead + len && i < s.size(); ++i) {
        if (!cont(i))
            return max;
    }
    return lead;
}

}  // namespace

// ---------------------------------------------------------------- IniDocument

IniDocument IniDocument::parse(const std::string& bytes) {
    IniDocument doc;
    const std::string_view all(bytes);
    std::size_t pos = 0;
    // The mark is left out of the lines and remembered, so serialize() writes it back.
    if (all.starts_with("\xEF\xBB\xBF")) {
        doc.byteOrderMark_ = true;
        pos = 3;
    }
    std::vector<Line>* target = &doc.preamble_;
    while (pos < all.size()) {
        std::size_t end = all.find('\n', pos);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view raw = all.substr(pos, end - pos);
        // After a final line without '\n', pos passes the end. A file that ends in '\n' yields no
        // empty last line.
        pos = end + 1;
        // Only one CR is removed, and serialize() ends every line with LF alone.
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);

        std::string_view t = trimView(raw);
        if (!t.empty() && t.front() == '[') {
            // The last ']' closes the name, so a name may itself hold ']'.
            std::size_t close = t.rfind(']');
            std::string_view name =
                trimView(close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1));
            Section s;
            s.name = std::string(name);
            s.folded = fold(name);
            // A header keeps its raw text unless it is exactly '[' + name + ']'. "[ Main ]",
            // "[Main] ;x" and "[Main" all keep their text, though each has the name "Main".
            if (raw.size() != name.size() + 2 || raw.front() != '[' || raw.back() != ']') {
                s.rawHeader = std::string(raw);
            }
            doc.sections_.push_back(std::move(s));
            target = &doc.sections_.back().lines;
            continue;
        }
        // Every other line, blank or comment included, becomes a Line, so its place in the file is
        // kept.
        Line& line = target->emplace_back();
        std::size_t eq = raw.find('=');
        // An entry needs an '=' and must not start with ';'. "=x" has an empty key and so stays a
        // plain line.
        if (eq != std::string_view::npos && !t.empty() && t.front() != ';') {
            std::string_view key = trimView(raw.substr(0, eq));
            if (!key.empty()) {
                line.isEntry = true;
                line.key = std::string(key);
                std::string_view value = trimView(raw.substr(eq + 1));
                line.value = std::string(value);
                // Raw text is dropped only when "key=value" rebuilds the line exactly. "a=b" is
                // stored as key and value alone; "a = b" also keeps its raw text.
                if (key.size() == eq && value.size() + eq + 1 == raw.size())
                    continue;
            }
        }
        line.raw = std::string(raw);
    }
    doc.reindex();
    return doc;
}

std::string IniDocument::serialize() const {
    // The sizes are summed first so that out reserves once; the extra 3 bytes are for the byte
    // order mark.
    std::size_t total = 0;
    auto measure = [&total](const std::vector<Line>& lines) {
        for (const Line& l : lines) {
            total +=
                (l.raw.empty() && l.isEntry ? l.key.size() + 1 + l.value.size() : l.raw.size()) + 1;
        }
    };
    measure(preamble_);
    for (const Section& s : sections_) {
        total += (s.rawHeader.empty() ? s.name.size() + 2 : s.rawHeader.size()) + 1;
        measure(s.lines);
    }
    std::string out;
    out.reserve(total + 3);
    if (byteOrderMark_)
        out += "\xEF\xBB\xBF";
    auto put = [&out](const std::vector<Line>& lines) {
        for (const Line& l : lines) {
            if (l.raw.empty() && l.isEntry) {
                out += l.key;
                out += '=';
                out += l.value;
            } else {
                out += l.raw;
                // A line that itself ends in CR reads back whole only with CRLF after it.
                if (!l.raw.empty() && l.raw.back() == '\r')
                    out += '\r';
            }
            out += '\n';
        }
    };
    put(preamble_);
    for (const Section& s : sections_) {
        if (s.rawHeader.empty()) {
            out += '[';
            out += s.name;
            out += ']';
        } else {
            out += s.rawHeader;
            if (s.rawHeader.back() == '\r')
                out += '\r';
        }
        out += '\n';
        put(s.lines);
    }
    return out;
}

void IniDocument::reindex() {
    index_.clear();
    index_.reserve(sections_.size());
    for (std::size_t i = 0; i < sections_.size(); ++i)
        index_.emplace_back(sections_[i].folded, i);
    // Stable sort keeps the first occurrence of a duplicated name first.
    std::stable_sort(index_.begin(), index_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

const IniDocument::Section* IniDocument::findSection(const std::string& section) const {
    const std::string folded = foldedName(section);
    // lower_bound lands on the first of any equal names, which the stable sort makes the earliest
    // in the file, so a later duplicate section is never found.
    auto it =
        std::lower_bound(index_.begin(), index_.end(), folded,
                         [](const auto& entry, const std::string& k) { return entry.first < k; });
    if (it == index_.end() || it->first != folded)
        return nullptr;
    return &sections_[it->second];
}

IniDocument::Section* IniDocument::findSection(const std::string& section) {
    return const_cast<Section*>(static_cast<const IniDocument*>(this)->findSection(section));
}

const std::string* IniDocument::find(const std::string& section, const std::string& key) const {
    const Section* s = findSection(section);
    if (!s)
        return nullptr;
    const std::string k = foldedName(key);
    // The first entry with the key wins; later duplicates in the section are never read.
    for (const Line& l : s->lines) {
        if (l.isEntry && equalsFolded(l.key, k))
            return &l.value;
    }
    return nullptr;
}

std::optional<std::string> IniDocument::read(const std::string& section,
                                             const std::string& key) const {
    const std::string* v = find(section, key);
    if (!v)
        return std::nullopt;
    // The value is cut to at most kMaxValueLength bytes without splitting a UTF-8 character;
    // readWhole() returns it uncut.
    return v->substr(0, utf8SafeCut(*v, kMaxValueLength));
}

std::optional<std::string> IniDocument::readWhole(const std::string& section,
                                                  const std::string& key) const {
    const std::string* v = find(section, key);
    if (!v)
        return std::nullopt;
    return *v;
}

bool IniDocument::hasSection(const std::string& section) const {
    return findSection(section) != nullptr;
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_)
        names.push_back(s.name);
    return names;
}

std::vector<std::pair<std::string, std::string>> IniDocument::entries(
    const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> out;
    // Only the first section of that name is listed, with all its entries in order, duplicate keys
    // included.
    if (const Section* s = findSection(section)) {
        for (const Line& l : s->lines) {
            if (l.isEntry)
                out.emplace_back(l.key, l.value);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> IniDocument::sectionsWithKey(
    const std::string& key) const {
    const std::string k = foldedName(key);
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        for (const Line& l : s.lines) {
            // Only the first matching entry of each section counts, as in find(); the break skips
            // the rest.
            if (l.isEntry && equalsFolded(l.key, k)) {
                // A later duplicate of a section name is never what find() reads.
                if (findSection(s.name) == &s)
                    out.emplace_back(s.name, l.value);
                break;
            }
        }
    }
    return out;
}

void IniDocument::set(const std::string& section, const std::string& key,
                      const std::string& value) {
    const std::string cleanKey = cleanName(key);
    // A key that is empty, holds '=' or starts with '[' or ';' would parse back as something else.
    // The test runs after trimming, so " ;x" is refused too.
    if (cleanKey.empty() || cleanKey.find('=') != std::string::npos || cleanKey.front() == '[' ||
        cleanKey.front() == ';') {
        throw std::invalid_argument("Invalid INI key \"" + key + "\"");
    }
    const std::string cleanValue = oneLine(value);
    Line line;
    line.isEntry = true;
    line.key = cleanKey;
    line.value = std::string(trimView(cleanValue));
    // Keep blanks around the value as given; the reader trims them anyway.
    if (line.value.size() != cleanValue.size())
        line.raw = cleanKey + "=" + cleanValue;

    const std::string cleanSection = cleanName(section);
    Section* s = findSection(cleanSection);
    if (!s) {
        Section fresh;
        fresh.name = cleanSection;
        fresh.folded = fold(cleanSection);
        fresh.lines.push_back(std::move(line));
        sections_.push_back(std::move(fresh));
        // The new section goes at the end of the file, and its index entry is inserted in sorted
        // place, so no reindex() is needed.
        auto at = std::upper_bound(
            index_.begin(), index_.end(), sections_.back().folded,
            [](const std::string& k, const auto& entry) { return k < entry.first; });
        index_.emplace(at, sections_.back().folded, sections_.size() - 1);
        return;
    }
    const std::string k = fold(cleanKey);
    std::size_t lastEntry = std::string::npos;
    for (std::size_t i = 0; i < s->lines.size(); ++i) {
        Line& l = s->lines[i];
        if (!l.isEntry)
            continue;
        if (equalsFolded(l.key, k)) {
            // Keep the spelling already in the file.
            line.key = l.key;
            if (!line.raw.empty())
                line.raw = l.key + "=" + cleanValue;
            l = std::move(line);
            return;
        }
        // lastEntry ends on the section's last entry. A new key goes right after it, ahead of any
        // comments or blanks that follow.
        lastEntry = i;
    }
    std::size_t at = lastEntry + 1;
    if (lastEntry == std::string::npos) {
        // No entries yet: go after leading comments, before trailing blank lines.
        at = s->lines.size();
        // This walks back over trailing blank lines only, and a comment stops it. Lines ";c", "",
        // "" give at = 1, right after the comment.
        while (at > 0 && !s->lines[at - 1].isEntry && trimView(s->lines[at - 1].raw).empty())
            --at;
    }
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniDocument::removeKey(const std::string& section, const std::string& key) {
    const std::string fs = foldedName(section), k = foldedName(key);
    // Unlike find(), this removes every copy of the key from every section of that name. sections_
    // keeps its size and order, so index_ stays valid.
    for (Section& s : sections_) {
        if (s.folded != fs)
            continue;
        std::erase_if(s.lines, [&](const Line& l) { return l.isEntry && equalsFolded(l.key, k); });
    }
}

void IniDocument::removeSection(const std::string& section) {
    const std::string fs = foldedName(section);
    auto before = sections_.size();
    // Every section of that name is removed. The positions after it shift, which is why reindex()
    // follows.
    std::erase_if(sections_, [&](const Section& s) { return s.folded == fs; });
    if (sections_.size() != before)
        reindex();
}

bool parseIniInteger(const std::string& text, std::int64_t& out) {
    if (text.empty())
        return false;
    const char* p = text.c_str();
    std::size_t n = text.size();
    // Hex needs a digit after "0x" and takes no sign. "0x" alone and "-0x1" both fall through and
    // fail on the 'x' below.
    if (n > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        std::uint64_t v = 0;
        for (std::size_t i = 2; i < n; ++i) {
            char c = p[i];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            // A value above UINT64_MAX >> 4 would lose bits in the shift, so more than sixteen
            // significant digits fail; leading zeros cost nothing.
            if (d < 0 || v > (UINT64_MAX >> 4))
                return false;
            v = (v << 4) | static_cast<std::uint64_t>(d);
        }
        // Sixteen hex digits are a 64-bit pattern: 0xFFFFFFFFFFFFFFFF is -1.
        out = static_cast<std::int64_t>(v);
        return true;
    }
    std::size_t i = 0;
    bool negative = false;
    if (p[0] == '-' || p[0] == '+') {
        negative = p[0] == '-';
        i = 1;
    }
    // A lone sign is not a number. Blanks are never skipped, so " 5" fails too.
    if (i == n)
        return false;
    // Negative numbers may go one further, so that -9223372036854775808 parses.
    const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0);
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        const auto d = static_cast<std::uint64_t>(p[i] - '0');
        // This rejects v*10 + d > limit without overflowing. With limit INT64_MAX, v =
        // 922337203685477580 takes d = 7 but not d = 8.
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    // 0 - v wraps in unsigned arithmetic, and the C++20 conversion to int64_t turns 2^63 into
    // INT64_MIN.
    out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
}

}  // namespace fm
