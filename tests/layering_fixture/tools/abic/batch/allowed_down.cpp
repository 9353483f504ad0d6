#include "formats/status.h"
#include "abic/abic.hpp"
