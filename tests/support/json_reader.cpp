/*
 * Reads a text into a tree of JsonValue by recursive descent: one cursor moves forward, and Value
 * picks a branch by the next character and calls itself for nested arrays and objects. A syntax
 * error throws std::invalid_argument, which ParseJson turns into an empty optional, so its callers
 * get no partial tree. Strings come out decoded to UTF-8, while numbers are only checked and
 * copied, so 1.0 and 1.00 stay different. Find and Keys read the finished members in the order
 * they were written.
 */
#include "tests/support/json_reader.h"

#include <cstdint>
#include <stdexcept>

namespace volmira::test {

namespace {

class Parser {
 public:
  // Holds a view, not a copy, so the characters must outlive the parser. The tree owns its strings
  // and may outlive both.
  explicit Parser(std::string_view text) : text_(text) {}

  JsonValue Document() {
    JsonValue value = Value();
    Space();
    if (at_ != text_.size()) Fail();
    return value;
  }

 private:
  [[noreturn]] static void Fail() { throw std::invalid_argument("not JSON"); }

  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // The '\0' given at the end matches no token, so callers can test the next character without a
  // bounds check of their own.
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void Expect(char c) {
    if (Peek() != c) Fail();
    ++at_;
  }
  // Moves the cursor only on a full match, so a failed try leaves it in place for the next word.
  // In "truex" this takes "true", and the x left over is refused by the caller.
  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  JsonValue Value() {
    Space();
    JsonValue value;
    const char c = Peek();
    if (c == '{') {
      value.kind = JsonValue::Kind::kObject;
      ++at_;
      Space();
      // The empty object is dealt with first because the loop demands a member after the brace and
      // after each comma, which is how {"a":1,} is refused.
      if (Peek() == '}') {
        ++at_;
        return value;
      }
      while (true) {
        Space();
        std::string key = String();
        Space();
        Expect(':');
        // Duplicate names are all kept; Find returns the first of them.
        value.members.push_back({std::move(key), Value()});
        Space();
        if (Peek() == '}') break;
        Expect(',');
      }
      ++at_;
    } else if (c == '[') {
      value.kind = JsonValue::Kind::kArray;
      ++at_;
      Space();
      if (Peek() == ']') {
        ++at_;
        return value;
      }
      while (true) {
        value.items.push_back(Value());
        Space();
        if (Peek() == ']') break;
        Expect(',');
      }
      ++at_;
    } else if (c == '"') {
      value.kind = JsonValue::Kind::kString;
      value.text = String();
    } else if (Literal("true") || Literal("false")) {
      value.kind = JsonValue::Kind::kBool;
      value.text = c == 't' ? "true" : "false";
    } else if (Literal("null")) {
      value.kind = JsonValue::Kind::kNull;
    } else {
      value.kind = JsonValue::Kind::kNumber;
      value.text = Number();
    }
    return value;
  }

  std::string Number() {
    const std::size_t start = at_;
    const auto digits = [&] {
      const std::size_t from = at_;
      while (Peek() >= '0' && Peek() <= '9') ++at_;
      if (at_ == from) Fail();
    };
    if (Peek() == '-') ++at_;
    // A leading zero ends the integer part: in "012" the token is "0", and the leftover 1 makes
    // the caller fail.
    if (Peek() == '0') {
      ++at_;
    } else {
      digits();
    }
    if (Peek() == '.') {
      ++at_;
      digits();
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++at_;
      if (Peek() == '+' || Peek() == '-') ++at_;
      digits();
    }
    return std::string(text_.substr(start, at_ - start));
  }

  unsigned Hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Peek();
      ++at_;
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        Fail();
      }
    }
    return value;
  }

  // For example, 0xE9 takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits
  // 0x29 give 0xA9.
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string String() {
    Expect('"');
    std::string out;
    while (true) {
      if (at_ >= text_.size()) Fail();
      const char c = text_[at_++];
      if (c == '"') return out;
      // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
      // and refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail();
      if (c != '\\') {
        out += c;
        continue;
      }
      const char escape = Peek();
      ++at_;
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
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
          std::uint32_t code = Hex4();
          // A high surrogate needs a low one right after it. D83D and DE00 give 0x10000 + (0x3D <<
          // 10) + 0x200 = 0x1F600.
          if (code >= 0xD800 && code <= 0xDBFF) {
            Expect('\\');
            Expect('u');
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          Fail();
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// The pointer leads into members, so it is valid only while this value lives and its members are
// unchanged.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::vector<std::string> JsonValue::Keys() const {
  std::vector<std::string> keys;
  for (const auto& member : members) keys.push_back(member.first);
  return keys;
}

std::optional<JsonValue> ParseJson(std::string_view text) {
  try {
    return Parser(text).Document();
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

}  // namespace volmira::test
