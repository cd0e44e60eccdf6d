#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A command line as getopt_long sees it, with storage of its own: "pellix" as argv[0], the
// elements, and the terminating null entry. getopt_long reorders the vector it is given, so
// every parse wants a fresh one.
class ArgumentVector {
 public:
  explicit ArgumentVector(const std::vector<std::string>& elements) : texts_{"pellix"} {
    texts_.insert(texts_.end(), elements.begin(), elements.end());
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(texts_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace testsupport
