// The command groups, in the order the application runs them. Each is a short list of
// frontend operations in its own fixed order and stops at the first that fails.
#include "pellixapplication.h"

// The server commands arrive with the server operations.
bool PellixApplication::ProcessServerParams() { return true; }

// The statistics commands arrive with the statistics operations.
bool PellixApplication::ProcessStatsParams() { return true; }

// The print commands arrive with the listing operations.
bool PellixApplication::ProcessPrintParams() { return true; }

// The recording and playback commands arrive with their operations.
bool PellixApplication::ProcessRecordingParams() { return true; }

// The device-application commands arrive with their operations.
bool PellixApplication::ProcessDeviceApplicationParams() { return true; }

// The device-configuration commands arrive with their operations.
bool PellixApplication::ProcessDeviceConfigParams() { return true; }

// The headset commands arrive with the remote-device operations.
bool PellixApplication::ProcessRemoteDeviceParams() { return true; }

// The mapping commands arrive with the mapping operations.
bool PellixApplication::ProcessMappingParams() { return true; }

// The graphics diagnostics arrive with the graphics probes' operations.
bool PellixApplication::ProcessGraphicsParams() { return true; }
