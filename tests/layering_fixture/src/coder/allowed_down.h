#include "common/fatal_error.h"
#include "coder/bytestring.h"
