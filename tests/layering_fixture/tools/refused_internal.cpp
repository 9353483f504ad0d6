#include "coder/bytestring.h"
