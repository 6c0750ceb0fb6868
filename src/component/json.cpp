#include "component/json.h"

#include <cstdio>
#include <cstdlib>

namespace fm::json {

const Value* Value::get(std::string_view name) const {
    if (kind != Kind::Object)
        return nullptr;
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->first == name)
            return &it->second;
    return nullptr;
}

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

namespace {

constexpr int kMaxDepth = 32;

class Parser {
  public:
    explicit Parser(std::string_view t) : t_(t) {}

    std::optional<Value> document(std::string* error) {
        Value v;
        if (!value(v, 0) || (skipSpace(), pos_ != t_.size())) {
            if (error_.empty())
                error_ = "unexpected text after the value";
            if (error)
                *error = error_ + " at byte " + std::to_string(pos_);
            return std::nullopt;
        }
        return v;
    }

  private:
    bool fail(const char* why) {
        if (error_.empty())
            error_ = why;
        return false;
    }
    void skipSpace() {
        while (pos_ < t_.size() &&
               (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r'))
            ++pos_;
    }
    bool literal(std::string_view word) {
        if (t_.substr(pos_, word.size()) != word)
            return fail("unknown literal");
        pos_ += word.size();
        return true;
    }

    bool value(Value& v, int depth) {
        if (depth > kMaxDepth)
            return fail("nested too deeply");
        skipSpace();
        if (pos_ >= t_.size())
            return fail("unexpected end of the message");
        switch (t_[pos_]) {
            case '{':
                return object(v, depth);
            case '[':
                return array(v, depth);
            case '"':
                v.kind = Value::Kind::String;
                return string(v.text);
            case 't':
                v.kind = Value::Kind::Bool;
                v.boolean = true;
                return literal("true");
            case 'f':
                v.kind = Value::Kind::Bool;
                return literal("false");
            case 'n':
                v.kind = Value::Kind::Null;
                return literal("null");
            default:
                return number(v);
        }
    }

    bool object(Value& v, int depth) {
        v.kind = Value::Kind::Object;
        ++pos_;  // '{'
        skipSpace();
        if (pos_ < t_.size() && t_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (pos_ >= t_.size() || t_[pos_] != '"')
                return fail("expected a member name");
            std::string name;
            if (!string(name))
                return false;
            skipSpace();
            if (pos_ >= t_.size() || t_[pos_] != ':')
                return fail("expected ':'");
            ++pos_;
            Value member;
            if (!value(member, depth + 1))
                return false;
            v.members.emplace_back(std::move(name), std::move(member));
            skipSpace();
            if (pos_ < t_.size() && t_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < t_.size() && t_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    bool array(Value& v, int depth) {
        v.kind = Value::Kind::Array;
        ++pos_;  // '['
        skipSpace();
        if (pos_ < t_.size() && t_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            Value item;
            if (!value(item, depth + 1))
                return false;
            v.items.push_back(std::move(item));
            skipSpace();
            if (pos_ < t_.size() && t_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < t_.size() && t_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    bool hex4(unsigned& out) {
        if (pos_ + 4 > t_.size())
            return fail("short \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = t_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<unsigned>(c - 'A' + 10);
            else
                return fail("bad \\u escape");
        }
        return true;
    }

    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool string(std::string& out) {
        ++pos_;  // '"'
        for (;;) {
            if (pos_ >= t_.size())
                return fail("unterminated string");
            const char c = t_[pos_++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= t_.size())
                return fail("unterminated string");
            switch (t_[pos_++]) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned cp;
                    if (!hex4(cp))
                        return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return fail("lone surrogate in a \\u escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned low;
                        if (t_.substr(pos_, 2) != "\\u")
                            return fail("lone surrogate in a \\u escape");
                        pos_ += 2;
                        if (!hex4(low))
                            return false;
                        if (low < 0xDC00 || low > 0xDFFF)
                            return fail("lone surrogate in a \\u escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    return fail("bad escape in a string");
            }
        }
    }

    bool number(Value& v) {
        const std::size_t start = pos_;
        if (pos_ < t_.size() && t_[pos_] == '-')
            ++pos_;
        const std::size_t digits = pos_;
        while (pos_ < t_.size() &&
               ((t_[pos_] >= '0' && t_[pos_] <= '9') || t_[pos_] == '.' || t_[pos_] == 'e' ||
                t_[pos_] == 'E' || t_[pos_] == '+' || t_[pos_] == '-'))
            ++pos_;
        if (pos_ == digits || t_[digits] < '0' || t_[digits] > '9')
            return fail("unexpected character");
        const std::string text(t_.substr(start, pos_ - start));
        char* end = nullptr;
        v.kind = Value::Kind::Number;
        v.number = std::strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size())
            return fail("bad number");
        return true;
    }

    std::string_view t_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

std::optional<Value> parse(std::string_view text, std::string* error) {
    if (!isValidUtf8(text)) {
        if (error)
            *error = "not valid UTF-8";
        return std::nullopt;
    }
    return Parser(text).document(error);
}

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

void ObjectWriter::key(std::string_view name) {
    if (out_.size() > 1)
        out_ += ",";
    out_ += quote(name);
    out_ += ":";
}

ObjectWriter& ObjectWriter::add(std::string_view name, std::string_view text) {
    key(name);
    out_ += quote(text);
    return *this;
}

ObjectWriter& ObjectWriter::add(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
    return *this;
}

ObjectWriter& ObjectWriter::addRaw(std::string_view name, std::string_view json) {
    key(name);
    out_ += json;
    return *this;
}

}  // namespace fm::json
