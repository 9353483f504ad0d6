#include "probe/search_progress.h"
