#include "abic/abic.hpp"
#include "local_header.h"
#include <CLI/CLI.hpp>
