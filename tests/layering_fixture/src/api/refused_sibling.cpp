#include "filter/kernel_owners.h"
