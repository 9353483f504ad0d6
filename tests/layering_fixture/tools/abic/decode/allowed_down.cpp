#include "batch/reporter.h"
#include "formats/png_writer.h"
