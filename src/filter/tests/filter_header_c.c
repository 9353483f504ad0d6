/* The filter's public header compiles as C, and the shared library exports
 * both entries under their plain names.  (Calling them needs the kernel's
 * records, which the filter's own tests build.) */
#include <stddef.h>

#include "abic/abic_filter.h"

int main(void) {
  int32_t (*load)(struct load_request*) = fltLoad;
  int32_t (*save)(struct save_request*) = fltSave;
  enum abic_filter_result ok = ABIC_FILTER_OK;
  if (load == NULL || save == NULL) return 1;
  return ok == 1 && ABIC_FILTER_GEOMETRY_MISMATCH == -103 ? 0 : 2;
}
