#pragma once

#include <string>

#include "graphicsmoduleapi.h"

// The graphics module, loaded on first use from beside the program (the folder the build puts
// it in, or the library folder of an installed copy), and kept mapped until the process ends
// (the windowing libraries leave exit handlers behind).
class GraphicsModule {
 public:
  GraphicsModule() = default;
  GraphicsModule(const GraphicsModule&) = delete;
  GraphicsModule& operator=(const GraphicsModule&) = delete;
  ~GraphicsModule();

  // Loads the module and checks its version; false with the reason logged.
  bool Load();
  // Valid after a successful Load.
  const GraphicsModuleApi& Api() const { return *api; }

 private:
  void* handle = nullptr;
  const GraphicsModuleApi* api = nullptr;
};
