// A small JSON reader and writer for the few messages the browser side
// exchanges with the native-messaging host. Input is untrusted: the reader
// checks UTF-8, limits nesting and never reads past its input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fm::json {

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // UTF-8
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // The member of an object (the last one of that name); null when absent.
    const Value* get(std::string_view name) const;
    bool isString() const { return kind == Kind::String; }
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);

// Parses a whole JSON text. On failure returns nothing and sets *error.
std::optional<Value> parse(std::string_view text, std::string* error);

// A JSON string literal, quotes included.
std::string quote(std::string_view utf8);

// Builds an object text member by member.
class ObjectWriter {
  public:
    ObjectWriter& add(std::string_view name, std::string_view text);
    ObjectWriter& add(std::string_view name, const char* text) {
        return add(name, std::string_view(text));
    }
    ObjectWriter& add(std::string_view name, bool value);
    ObjectWriter& addRaw(std::string_view name, std::string_view json);
    std::string str() const { return out_ + "}"; }

  private:
    void key(std::string_view name);
    std::string out_ = "{";
};

}  // namespace fm::json
