#pragma once

// Reads what the lite runtime cannot tell at run time: the message declarations of the schema
// text and the classes protoc generated from it, in the order each file lists them.

#include <string>
#include <vector>

namespace zrptest {

struct DeclaredMessage {
  std::string name;
  std::vector<std::string> nested;  // messages declared directly inside, in their order
};

// Top-level messages of a .proto text in declaration order; comments are skipped, and a
// field that happens to be named "message" is not taken for a declaration.
std::vector<DeclaredMessage> DeclaredMessages(const std::string& protoText);

// Names of the message classes of a generated .pb.h, in the order they are defined there
// (protoc defines nested classes just before their enclosing one).
std::vector<std::string> GeneratedClasses(const std::string& headerText);

}  // namespace zrptest
