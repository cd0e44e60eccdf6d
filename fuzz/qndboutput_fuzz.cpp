// What the headset tool "qndb" prints: the device listing and the package states. A stand-in
// tool on PATH prints the input and exits with the status the first byte chooses.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "qndbaccessor.h"
#include "temphome.h"

namespace {

// Both files are rewritten for each input before the accessor runs the tool.
std::string OutputFile() { return fuzzsupport::PrivateHome() + "/qndb.out"; }
std::string StatusFile() { return fuzzsupport::PrivateHome() + "/qndb.status"; }

// The script reads its exit status from one file, prints the other and exits with that status;
// putting its folder first on PATH makes it the qndb that is found.
void InstallTool() {
  const std::string folder = fuzzsupport::PrivateFolder("bin");
  const std::string tool = folder + "qndb";
  testsupport::WriteFileText(tool, "#!/bin/sh\nread status < '" + StatusFile() + "'\ncat '" + OutputFile() +
                                       "'\nexit \"$status\"\n");
  // Owner read, write and execute: the script is run directly, so it needs the execute bit.
  chmod(tool.c_str(), 0700);
  const char* path = std::getenv("PATH");
  // With no PATH set, /usr/bin:/bin is kept after the folder so the script's cat can still be
  // found.
  setenv("PATH", (folder + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
  // QN_SERIAL is removed so every run sees the same environment, whatever shell started the
  // fuzzer.
  unsetenv("QN_SERIAL");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  InstallTool();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no choice byte.
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  // The high bit sets the exit status and the low two bits pick the call: 0x85 gives status 1 and
  // 0x85 % 4 = 1, the default-device query.
  testsupport::WriteFileText(StatusFile(), (choice & 0x80) != 0 ? "1\n" : "0\n");
  testsupport::WriteFileText(OutputFile(), fuzzsupport::Text(data + 1, size - 1));
  switch (choice % 4) {
    case 0: {
      // No serial here, for the listing of all devices.
      QndbAccessor accessor("");
      std::vector<std::string> devices;
      accessor.GetConnectedDevices(devices);
      break;
    }
    case 1: {
      std::string serial;
      std::string error;
      QndbAccessor::GetDefaultDevice(serial, error);
      break;
    }
    case 2: {
      // The package query runs against a fixed serial.
      QndbAccessor accessor("serial0");
      QndbAccessor::PackageState state = QndbAccessor::Unknown;
      accessor.GetPackageState(state, "com.fuzz.app", ".Main");
      break;
    }
    default: {
      QndbAccessor accessor("serial0");
      accessor.IsConnected();
      break;
    }
  }
  return 0;
}
