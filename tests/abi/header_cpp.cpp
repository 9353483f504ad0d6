// The public C header compiles as C++ too: the same program as header_c.c,
// built by the C++ compiler.
#include "header_c.c"
