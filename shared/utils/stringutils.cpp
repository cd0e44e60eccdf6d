/*
 * Byte-string helpers that walk std::string data by index and build their results with substr,
 * append and replace. IsUtf8 decodes each sequence to its code point before judging it. SplitLines
 * and SplitString cut at the positions find() returns. ReplaceAll builds a new string, while
 * ReplaceFirst edits in place. SplitCommandWords switches between quoted and plain words and uses
 * ReplaceAll to turn escaped spaces into spaces.
 */
#include "stringutils.h"

#include <cctype>
#include <cstdint>
#include <utility>

namespace {

// Trailing white space a quoted word sheds; a space is kept, it was quoted on purpose.
constexpr char kQuotedWordTrim[] = "\t\n\r\f\v";

}  // namespace

bool IsUtf8(const std::string& text) {
  size_t index = 0;
  while (index < text.size()) {
    const auto lead = static_cast<unsigned char>(text[index]);
    size_t length = 0;
    uint32_t codePoint = 0;
    // A byte below 0x80 stands alone. Otherwise the top bits of the lead byte give the length of
    // the sequence, and its low bits give the first bits of the code point.
    if (lead < 0x80) {
      ++index;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      codePoint = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      codePoint = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      codePoint = lead & 0x07u;
    } else {
      // A continuation byte, or any byte from 0xF8 up, cannot start a sequence.
      return false;
    }
    // Checked before reading the continuation bytes, so a sequence cut off by the end of the text
    // is refused rather than read past.
    if (text.size() - index < length) return false;
    for (size_t offset = 1; offset < length; ++offset) {
      const auto next = static_cast<unsigned char>(text[index + offset]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // The smallest code point each length may carry. C0 80 decodes to 0, which is below 0x80, and
    // is refused as overlong. ED A0 80 gives 0xD800, a surrogate. F4 90 80 80 gives 0x110000,
    // which is past the limit.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    index += length;
  }
  return true;
}

std::string ToLower(const std::string& text) {
  std::string lower = text;
  // tolower of a negative char is undefined: bytes above 127 go through as unsigned.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::vector<std::string> SplitLines(const std::string& text, bool keepLineEnds) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  // The loop stops once start reaches the end, so a final line feed adds no empty line: "a\n\nb\n"
  // gives "a", "", "b".
  while (start < text.size()) {
    const std::string::size_type lineFeed = text.find('\n', start);
    if (lineFeed == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string::size_type end = lineFeed + 1;
    if (!keepLineEnds) {
      end = lineFeed;
      // The end > start check keeps an empty line from reaching back before its own start; only
      // one carriage return is dropped.
      if (end > start && text[end - 1] == '\r') --end;
    }
    lines.push_back(text.substr(start, end - start));
    start = lineFeed + 1;
  }
  return lines;
}

std::vector<std::string> SplitString(const std::string& text, const std::string& separator, bool keepEmpty) {
  std::vector<std::string> pieces;
  // Empty text gives no pieces, even with keepEmpty.
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type found = text.find(separator, start);
    const std::string piece = text.substr(start, found == std::string::npos ? std::string::npos : found - start);
    // Cutting "a,,b," at "," gives "a", "", "b", "" with keepEmpty and "a", "b" without it.
    if (keepEmpty || !piece.empty()) pieces.push_back(piece);
    if (found == std::string::npos) break;
    start = found + separator.size();
  }
  return pieces;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  std::string::size_type position = text.find(from);
  if (position == std::string::npos) return;
  // Built anew rather than replaced in place: each replacement in place moves the whole rest
  // of the text, which makes a text with many occurrences cost the square of its length.
  std::string replaced;
  replaced.reserve(text.size());
  std::string::size_type copied = 0;
  // The search resumes after the copied match, so a `to` that contains `from` (replacing a with
  // aa) is never searched again and cannot loop.
  for (; position != std::string::npos; position = text.find(from, copied)) {
    replaced.append(text, copied, position - copied);
    replaced += to;
    copied = position + from.size();
  }
  replaced.append(text, copied, std::string::npos);
  text = std::move(replaced);
}

bool ReplaceFirst(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return false;
  const std::string::size_type position = text.find(from);
  if (position == std::string::npos) return false;
  text.replace(position, from.size(), to);
  return true;
}

bool StripPrefix(std::string& text, const std::string& prefix) {
  // The text must be strictly longer than the prefix. A text equal to the prefix stays whole and
  // gives false, while an empty prefix removes nothing yet gives true for any non-empty text.
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return false;
  text.erase(0, prefix.size());
  return true;
}

std::vector<std::string> SplitCommandWords(const std::string& text) {
  std::vector<std::string> words;
  std::string::size_type position = 0;
  while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) ++position;

  bool quoted = false;
  // A quote opens a word only at the start or right after a delimiter; a quote inside a plain word
  // stays part of it.
  if (position < text.size() && text[position] == '"') {
    quoted = true;
    ++position;
  }
  while (position < text.size()) {
    // Plain words end only at a space, so tabs stay inside them.
    const char delimiter = quoted ? '"' : ' ';
    std::string::size_type end = text.find(delimiter, position);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(position, end - position);
    position = end + 1;

    // Empty words, from doubled spaces or an empty pair of quotes, are dropped.
    if (!word.empty()) {
      if (quoted) {
        ReplaceAll(word, "\\ ", " ");
        // When every character is trimmed, find_last_not_of gives npos, and npos + 1 wraps to 0,
        // so the word becomes empty and is still pushed.
        word.erase(word.find_last_not_of(kQuotedWordTrim) + 1);
        words.push_back(word);
      } else if (!words.empty() && !words.back().empty() && words.back().back() == '\\') {
        words.back().back() = ' ';
        words.back() += word;
      } else {
        words.push_back(word);
      }
    }
    // The position is now past the closing quote. In "\"a b\" c" the space after the quote ends an
    // empty plain word, which is dropped, and then "c" follows.
    quoted = position < text.size() && text[position] == '"';
    if (quoted) ++position;
  }
  return words;
}
