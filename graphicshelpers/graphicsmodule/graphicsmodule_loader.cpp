/*
 * Finds and maps the graphics module library, then fetches its function table through the exported
 * entry point and accepts the table only when its version matches the host's. Load tries each
 * candidate path in turn and gathers every dlerror text, so that one error line explains all the
 * misses. Once a table is held, later calls return true at once without touching the library
 * again.
 */
#include <dlfcn.h>

#include <string>
#include <vector>

#include "graphicsmodule.h"
#include "logger.h"
#include "osutils.h"

GraphicsModule::~GraphicsModule() {
  if (handle != nullptr) dlclose(handle);
}

bool GraphicsModule::Load() {
  if (api != nullptr) return true;
  std::string programFolder = GetExecutableDirectory();
  if (programFolder.empty() || programFolder.back() != '/') programFolder += '/';
  // An installed copy first, then the build tree, where the module sits beside the program.
  const std::vector<std::string> candidates{programFolder + PELLIX_GRAPHICS_MODULE_FROM_PROGRAM "/" PELLIX_GRAPHICS_MODULE_FILE,
                                            programFolder + PELLIX_GRAPHICS_MODULE_FILE};
  std::string reasons;
  for (const std::string& candidate : candidates) {
    // RTLD_NODELETE: the windowing libraries may leave exit handlers that must stay mapped.
    handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle != nullptr) break;
    const char* error = dlerror();
    // Each miss adds its reason, joined by "; ", so two misses read as "first reason; second
    // reason"; when dlerror gives nothing, the candidate path stands in for it.
    reasons += std::string(reasons.empty() ? "" : "; ") + (error != nullptr ? error : candidate);
  }
  if (handle == nullptr) {
    QNLOG_ERROR("Failed to load the graphics module: %s", reasons.c_str());
    return false;
  }
  using Entry = const GraphicsModuleApi* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(handle, kGraphicsModuleEntry));
  const GraphicsModuleApi* const candidateApi = entry != nullptr ? entry() : nullptr;
  // A missing entry point or a table of another version leaves api null, so Api() stays invalid.
  if (candidateApi == nullptr || candidateApi->version != kGraphicsModuleVersion) {
    QNLOG_ERROR("The graphics module is not the one this program was built with (no %s of version %d)",
                kGraphicsModuleEntry, kGraphicsModuleVersion);
    return false;
  }
  api = candidateApi;
  return true;
}
