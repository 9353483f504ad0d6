#include "support/test_images.h"
