#include "api/streams/line_decoder.h"
