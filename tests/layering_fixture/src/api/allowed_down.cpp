#include "codec/codec_geometry.h"
#include "api/streams/line_decoder.h"
#include <vector>
