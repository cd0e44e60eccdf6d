#pragma once

// MessageUtils is one class: its helpers are defined in messageutils.cpp beside this header,
// its SendReceive templates in the interface header of the same name. Both folders are on
// the include path, so this header hands over to that one and either name gives the whole
// class exactly once.
#include "../include/messageutils.h"
