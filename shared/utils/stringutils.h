#pragma once

#include <string>
#include <vector>

// Byte-string helpers. Bytes outside ASCII pass through unchanged.

std::string ToLower(const std::string& text);
// Cuts at every line feed; without `keepLineEnds` the line feed and one carriage return
// before it are dropped. Text after the last line feed is a line when not empty.
std::vector<std::string> SplitLines(const std::string& text, bool keepLineEnds);
// The pieces between separators; empty pieces only with `keepEmpty`. An empty separator
// cannot cut anything: the text comes back as one piece.
std::vector<std::string> SplitString(const std::string& text, const std::string& separator, bool keepEmpty);
// Searching resumes after each inserted `to`; an empty `from` replaces nothing.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);
// False when `from` does not occur (or is empty).
bool ReplaceFirst(std::string& text, const std::string& from, const std::string& to);
// Removes `prefix` when the text is longer than it and begins with it.
bool StripPrefix(std::string& text, const std::string& prefix);
// Well-formed UTF-8 only: overlong forms, surrogates, code points past U+10FFFF, stray
// continuation bytes and cut-off sequences are refused. Protobuf string fields and the JSON
// writer both need it (the writer turns anything else into U+FFFD).
bool IsUtf8(const std::string& text);
// Words of a command line: double quotes group a word, a '\' before a space joins two words.
std::vector<std::string> SplitCommandWords(const std::string& text);
