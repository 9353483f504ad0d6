/* The filter's public header compiles as C and its entries link from C. */
#include <stddef.h>

#include "abic/abic_filter.h"

int abic_filter_header_compiles_as_c(void) {
  int32_t (*load)(struct load_request*) = fltLoad;
  int32_t (*save)(struct save_request*) = fltSave;
  enum abic_filter_result ok = ABIC_FILTER_OK;
  return load != NULL && save != NULL && ok == 1 && ABIC_FILTER_GEOMETRY_MISMATCH == -103;
}
