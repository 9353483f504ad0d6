#include "decode/tiff_document.h"
#include "probe/width_list.h"
#include "batch/file_batch.h"
#include "formats/status.h"
