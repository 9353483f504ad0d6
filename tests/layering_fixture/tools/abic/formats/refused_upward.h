#include "formats/status.h"
#include "batch/file_batch.h"
