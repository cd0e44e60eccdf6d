#pragma once

#include <string>

#include "channels.pb.h"

// One line of readable text for a channel sample. Samples come from the server, so any
// bytes and any type name give a defined text: a known type prints what could be read of it,
// an unknown one prints its type name and a hex dump of its bytes.
std::string FormatNamedChannelData(const qn::ch::NamedChannelData& sample);

// The text of a serialised message of a known channel-data type (compared exactly with its
// full type name). False, with `text` untouched, for a type it does not know.
bool FormatChannelData(const std::string& typeName, const std::string& bytes, std::string& text);
