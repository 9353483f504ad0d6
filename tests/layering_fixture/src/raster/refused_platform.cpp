#include "platform/kernel/kernel_rows.h"
