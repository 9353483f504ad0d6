#include "raster/raster_decoder.h"
