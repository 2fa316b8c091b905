#pragma once

// Strict readers for the results files, so that tests check what a CSV or JSON consumer
// would see rather than searching the text.

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace results_parsing {

// RFC 4180 records; lines starting with '#' outside a quoted field are comments and are
// returned separately. nullopt when a quote is unbalanced or stray.
struct CsvDocument {
  std::vector<std::string> comments;
  std::vector<std::vector<std::string>> records;  // header first
};

inline std::optional<CsvDocument> parse_csv(const std::string& text) {
  CsvDocument doc;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '#') {
      const size_t end = text.find('\n', i);
      doc.comments.push_back(text.substr(i, end == std::string::npos ? end : end - i));
      i = end == std::string::npos ? text.size() : end + 1;
      continue;
    }
    std::vector<std::string> record;
    std::string field;
    bool done = false;
    while (!done) {
      field.clear();
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) return std::nullopt;
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
            } else {
              ++i;
              break;
            }
          } else {
            field += text[i++];
          }
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\n') return std::nullopt;
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n') {
          if (text[i] == '"') return std::nullopt;
          field += text[i++];
        }
      }
      record.push_back(field);
      if (i >= text.size() || text[i] == '\n') done = true;
      ++i;
    }
    doc.records.push_back(std::move(record));
  }
  return doc;
}

struct Json {
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
  bool boolean = false;
  double number = 0.0;
  std::string string;
  std::vector<Json> array;
  std::map<std::string, Json> object;

  const Json& operator[](const std::string& key) const {
    static const Json missing;
    const auto it = object.find(key);
    return it == object.end() ? missing : it->second;
  }
  bool has(const std::string& key) const { return object.count(key) != 0; }
};

class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : s_(text) {}

  // The document, or nullopt on any syntax error or trailing text.
  std::optional<Json> parse() {
    Json v;
    if (!value(v)) return std::nullopt;
    skip();
    if (i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool literal(const char* word) {
    const std::string w = word;
    if (s_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }
  bool string(std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ >= s_.size()) return false;
        const char e = s_[i_];
        if (e == 'u') {
          if (i_ + 4 >= s_.size()) return false;
          const long code = std::strtol(s_.substr(i_ + 1, 4).c_str(), nullptr, 16);
          if (code >= 0x80) return false;  // the writers only escape control characters
          out += static_cast<char>(code);
          i_ += 4;
        } else if (e == 'n') {
          out += '\n';
        } else if (e == 'r') {
          out += '\r';
        } else if (e == 't') {
          out += '\t';
        } else if (e == '"' || e == '\\' || e == '/') {
          out += e;
        } else if (e == 'b' || e == 'f') {
          out += e == 'b' ? '\b' : '\f';
        } else {
          return false;
        }
      } else {
        out += static_cast<char>(c);
      }
      ++i_;
    }
    if (i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  bool value(Json& v) {
    skip();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') {
      v.type = Json::kObject;
      ++i_;
      skip();
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        skip();
        std::string key;
        if (!string(key)) return false;
        skip();
        if (i_ >= s_.size() || s_[i_] != ':') return false;
        ++i_;
        Json member;
        if (!value(member)) return false;
        if (v.object.count(key)) return false;
        v.object.emplace(key, std::move(member));
        skip();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
        return false;
      }
    }
    if (c == '[') {
      v.type = Json::kArray;
      ++i_;
      skip();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        Json element;
        if (!value(element)) return false;
        v.array.push_back(std::move(element));
        skip();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
        return false;
      }
    }
    if (c == '"') {
      v.type = Json::kString;
      return string(v.string);
    }
    if (literal("null")) return v.type = Json::kNull, true;
    if (literal("true")) return v.type = Json::kBool, v.boolean = true, true;
    if (literal("false")) return v.type = Json::kBool, v.boolean = false, true;
    // JSON numbers: -?digits[.digits][(e|E)[+-]digits], no leading zeros before digits.
    const size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) return false;
    if (s_[i_] == '0' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))
      return false;
    auto digits = [&] {
      const size_t from = i_;
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      return i_ > from;
    };
    digits();
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    v.type = Json::kNumber;
    v.number = std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
    return true;
  }

  const std::string& s_;
  size_t i_ = 0;
};

inline std::optional<Json> parse_json(const std::string& text) { return JsonParser(text).parse(); }

}  // namespace results_parsing
