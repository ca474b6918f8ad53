// A JSON text built member by member, for the instrumented builds' reports.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The text and, for each open level (the object's own braces first), whether it has no member yet;
// `open` and `close` nest objects and arrays.
struct Json {
  std::string text;
  std::vector<bool> empty;
};

inline void key(Json& j, const char* name) {
  if (!j.empty.back()) j.text += ',';
  j.empty.back() = false;
  j.text += '\n';
  j.text.append(2 * (j.empty.size() - 1), ' ');
  if (name != nullptr) (j.text += '"').append(name) += "\": ";
}

inline void open(Json& j, const char* name, char bracket) {
  key(j, name);
  j.text += bracket;
  j.empty.push_back(true);
}

inline void close(Json& j, char bracket) {
  const bool wasEmpty = j.empty.back();
  j.empty.pop_back();
  if (!wasEmpty) {
    j.text += '\n';
    j.text.append(2 * (j.empty.size() - 1), ' ');
  }
  j.text += bracket;
}

inline void number(Json& j, const char* name, double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", value);
  key(j, name);
  j.text += buffer;
}

inline void integer(Json& j, const char* name, long long value) {
  key(j, name);
  j.text += std::to_string(value);
}

inline void text(Json& j, const char* name, const char* value) {
  key(j, name);
  (j.text += '"').append(value) += '"';
}

// An array of numbers on one line.
inline void row(Json& j, const std::vector<double>& values) {
  key(j, nullptr);
  j.text += '[';
  for (std::size_t k = 0; k < values.size(); ++k) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, k == 0 ? "%.6g" : ", %.6g", values[k]);
    j.text += buffer;
  }
  j.text += ']';
}

// A count per CPU (or per thread) as an object keyed by the number.
inline void histogram(Json& j, const char* name, const std::map<int, long long>& counts) {
  open(j, name, '{');
  for (const auto& [where, count] : counts) integer(j, std::to_string(where).c_str(), count);
  close(j, '}');
}
