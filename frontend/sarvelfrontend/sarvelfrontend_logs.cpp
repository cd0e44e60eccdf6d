#include "sarvelfrontend.h"
