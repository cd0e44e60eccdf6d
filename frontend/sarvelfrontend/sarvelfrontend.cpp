#include "sarvelfrontend.h"

#include "eventdispatcher.h"
#include "eventmonitor.h"
#include "serverregistry.h"

SarvelFrontend::SarvelFrontend() : registry(&ServerRegistry::Instance()) {}

SarvelFrontend::~SarvelFrontend() = default;
