# Strict warnings for every target of ours, applied through one interface target.
add_library(abic_warnings INTERFACE)
if(MSVC)
  target_compile_options(abic_warnings INTERFACE /W4)
else()
  target_compile_options(abic_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wcast-qual -Wformat=2 -Wundef -Wnull-dereference
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>)
  if(ABIC_WERROR)
    target_compile_options(abic_warnings INTERFACE -Werror)
  endif()
endif()
