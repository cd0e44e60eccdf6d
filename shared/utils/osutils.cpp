#include "osutils.h"

namespace {

// '/' is preferred: a '\' after the last '/' belongs to the file name.
std::string::size_type FindLastSeparator(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash != std::string::npos ? slash : path.rfind('\\');
}

}  // namespace

std::string GetDirectoryName(const std::string& path) {
  const std::string::size_type separator = FindLastSeparator(path);
  if (separator == std::string::npos) return "./";
  return path.substr(0, separator + 1);
}

std::string GetBaseName(const std::string& path) {
  const std::string::size_type separator = FindLastSeparator(path);
  if (separator == std::string::npos) return path;
  return path.substr(separator + 1);
}
