#include "probe/width_list.h"
