/*
 * Reads the schema and the generated header as plain text, with no protobuf parser, for the order
 * tests. DeclaredMessages strips comments, splits the rest into tokens, and tracks open braces to
 * collect each top-level message and the messages directly inside it. GeneratedClasses scans the
 * header line by line for final class definitions.
 */
#include "zrprequests_sources.h"

#include <cctype>
#include <sstream>

namespace zrptest {
namespace {

// Drops both comment styles. A line comment keeps its newline, and an unterminated comment drops
// the rest of the text.
std::string WithoutComments(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      // The newline is kept so the line structure after a line comment survives.
      out.push_back('\n');
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) break;
      // Steps onto the closing slash; the loop's own increment then moves past it.
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Identifiers (dots included) and single punctuation characters; string literals are kept
// whole so that a quoted import name cannot pass for a keyword.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    // The cast to unsigned char keeps the character-class calls defined for bytes above 127.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalnum(c) || c == '_' || c == '.') {
      size_t end = i;
      while (end < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' || text[end] == '.')) {
        ++end;
      }
      tokens.push_back(text.substr(i, end - i));
      i = end;
    } else if (c == '"') {
      const size_t end = text.find('"', i + 1);
      // An unterminated quote takes the rest of the text as one token and ends tokenizing.
      tokens.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end + 1 - i));
      i = end == std::string::npos ? text.size() : end + 1;
    } else {
      // Every other character, braces included, becomes its own token, so "{" and "}" can be
      // matched exactly.
      tokens.push_back(std::string(1, text[i]));
      ++i;
    }
  }
  return tokens;
}

}  // namespace

std::vector<DeclaredMessage> DeclaredMessages(const std::string& protoText) {
  const std::vector<std::string> tokens = Tokens(WithoutComments(protoText));
  std::vector<DeclaredMessage> messages;
  // One entry per open brace: whether it opened a message.
  std::vector<bool> openMessage;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // A declaration needs the keyword, then a name, then "{". A field named message fails this,
    // because "=" follows it.
    if (tokens[i] == "message" && i + 2 < tokens.size() && tokens[i + 2] == "{") {
      // With no brace open, this is a top-level message.
      if (openMessage.empty()) {
        messages.push_back({tokens[i + 1], {}});
      } else if (openMessage.size() == 1 && !messages.empty()) {
        messages.back().nested.push_back(tokens[i + 1]);
      }
      openMessage.push_back(true);
      // Skips past the name and the brace, since this brace is already recorded as a message
      // brace.
      i += 2;
    } else if (tokens[i] == "{") {
      openMessage.push_back(false);
    } else if (tokens[i] == "}" && !openMessage.empty()) {
      openMessage.pop_back();
    }
  }
  return messages;
}

std::vector<std::string> GeneratedClasses(const std::string& headerText) {
  std::vector<std::string> classes;
  std::istringstream lines(headerText);
  std::string line;
  while (std::getline(lines, line)) {
    // protoc 3.21 opens every message class definition with "class <Name> final :".
    std::istringstream words(line);
    std::string keyword, name, final;
    // A line counts only if its first three whitespace-separated words are class, a name and
    // final.
    if (words >> keyword >> name >> final && keyword == "class" && final == "final") {
      classes.push_back(name);
    }
  }
  return classes;
}

}  // namespace zrptest
