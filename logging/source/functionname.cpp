// logdetail::QualifiedFunctionName (declared in logger.h): the "Class::Method" name that log
// records carry, taken from the compiler's pretty function name once per call site.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "logger.h"

namespace {

constexpr size_t kThreadCacheSlots = 64;

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '~' || c == '$';
}

// Walks back from `end` over a qualified name ("ns::Class<T>::") and returns where it starts.
size_t QualifierStart(std::string_view text, size_t end) {
  size_t pos = end;
  int depth = 0;
  while (pos > 0) {
    const char c = text[pos - 1];
    if (c == '>') {
      ++depth;
    } else if (c == '<') {
      if (depth == 0) break;
      --depth;
    } else if (c == '}' && text.substr(0, pos).ends_with("{anonymous}")) {
      pos -= std::string_view("{anonymous}").size();
      continue;
    } else if (depth == 0 && !IsNameChar(c)) {
      break;
    }
    --pos;
  }
  return pos;
}

// Drops template arguments and anonymous namespaces from a qualifier: "Box<T>::" -> "Box::".
std::string CleanQualifier(std::string_view qualifier) {
  std::string out;
  int depth = 0;
  for (char c : qualifier) {
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  const std::string_view anonymous = "{anonymous}::";
  for (size_t at = out.find(anonymous); at != std::string::npos; at = out.find(anonymous)) {
    out.erase(at, anonymous.size());
  }
  return out;
}

// Finds the '(' that opens the parameter list ending at the last ')' of the text.
size_t ParameterListStart(std::string_view text) {
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::string_view::npos;
  int depth = 0;
  for (size_t pos = close + 1; pos > 0; --pos) {
    const char c = text[pos - 1];
    if (c == ')') ++depth;
    if (c == '(' && --depth == 0) return pos - 1;
  }
  return std::string_view::npos;
}

std::string Qualify(std::string_view pretty, std::string_view plain) {
  if (const size_t with = pretty.find(" [with "); with != std::string_view::npos) {
    pretty = pretty.substr(0, with);
  }
  // A lambda reports the function it is written in: "Class::Method(...)::<lambda()>".
  if (const size_t lambda = pretty.find("::<lambda"); lambda != std::string_view::npos) {
    const std::string_view enclosing = pretty.substr(0, lambda);
    const size_t open = ParameterListStart(enclosing);
    if (open == std::string_view::npos) return std::string(plain);
    size_t nameEnd = open;
    if (enclosing.substr(0, nameEnd).ends_with("operator()")) nameEnd -= 2;
    const size_t start = QualifierStart(enclosing, nameEnd);
    std::string name = CleanQualifier(enclosing.substr(start, nameEnd - start));
    if (enclosing.substr(0, open).ends_with("operator()")) name += "()";
    return name.empty() ? std::string(plain) : name;
  }
  // The plain name followed by its parameter list; the last such place, since a return type
  // may name the same word.
  std::string needle(plain);
  needle += '(';
  size_t at = std::string_view::npos;
  for (size_t from = pretty.find(needle); from != std::string_view::npos; from = pretty.find(needle, from + 1)) {
    at = from;
  }
  if (at == std::string_view::npos) return std::string(plain);
  const size_t start = QualifierStart(pretty, at);
  return CleanQualifier(pretty.substr(start, at - start)) + std::string(plain);
}

struct NameCache {
  std::mutex mutex;
  std::unordered_map<const char*, std::unique_ptr<const std::string>> names;
};

struct ThreadSlot {
  const char* pretty = nullptr;
  const char* name = nullptr;
};

}  // namespace

namespace logdetail {

const char* QualifiedFunctionName(const char* prettyFunction, const char* plainFunction) {
  if (prettyFunction == nullptr) return plainFunction;
  // Call sites pass literals, so the pretty name's address identifies the function. The thread's
  // slots answer without a lock after the first call.
  thread_local ThreadSlot slots[kThreadCacheSlots];
  ThreadSlot& slot = slots[(reinterpret_cast<uintptr_t>(prettyFunction) >> 3) % kThreadCacheSlots];
  if (slot.pretty == prettyFunction) return slot.name;
  // Never destroyed: records are logged from static destructors and exiting threads too.
  static NameCache* const cache = new NameCache;
  std::lock_guard<std::mutex> lock(cache->mutex);
  auto& entry = cache->names[prettyFunction];
  if (!entry) entry = std::make_unique<const std::string>(Qualify(prettyFunction, plainFunction ? plainFunction : ""));
  slot.pretty = prettyFunction;
  slot.name = entry->c_str();
  return slot.name;
}

}  // namespace logdetail
