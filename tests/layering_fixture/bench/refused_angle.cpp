#include <raster/pel_scan.h>
