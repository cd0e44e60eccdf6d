#pragma once

#include <string>
#include <utility>
#include <vector>

// Reads and writes the channel-map file: a JSON object with "ManifestType" equal to
// "ChannelMap" and a "ChannelMap" array of {"Channel", "Device"} objects. Pairs are (channel,
// device). Without state; every message is an always-shown record.
class ChannelMapProcessor {
 public:
  using MappingList = std::vector<std::pair<std::string, std::string>>;

  // Appends the file's pairs to `pairs`; on failure `pairs` is emptied. A "ChannelMap" that is
  // not an array loads no pairs.
  static bool LoadChannelMap(const std::string& path, MappingList& pairs);
  // Replaces the file only when the whole new text reached the disk; a failed save leaves an
  // existing file as it was. A name that is not UTF-8 text is refused: the file could not hold
  // it unchanged.
  static bool SaveChannelMap(const std::string& path, const MappingList& pairs);
  // The file's text for `pairs`: members in ascending name order, three-blank indents.
  static std::string RenderChannelMap(const MappingList& pairs);
};
