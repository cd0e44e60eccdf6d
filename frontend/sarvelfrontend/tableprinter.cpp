#include "tableprinter.h"
