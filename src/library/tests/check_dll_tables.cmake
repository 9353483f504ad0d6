# Reads a DLL's export and import tables with objdump -p and fails unless
#  - the export table names exactly the library's five entries, with no
#    decoration (no leading underscore, no @bytes suffix), and
#  - every imported DLL is one of the system DLLs listed below.
#
#   cmake -DOBJDUMP=... -DDLL=abic.dll -P check_dll_tables.cmake
set(expected_exports DllMain Vx_DecodeABIC Vx_EncodeABIC fltLoad fltSave)
# Only these; another system DLL may join the list, but as a decision.
set(system_dlls KERNEL32.dll msvcrt.dll)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${status})")
endif()
string(REPLACE "\n" ";" lines "${dump}")

# The name table follows "[Ordinal/Name Pointer] Table" as lines
# "\t[   0] name" and ends at the first blank line.
set(exports "")
set(in_names FALSE)
set(imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

list(SORT exports)
list(SORT expected_exports)
list(JOIN exports " " export_text)
list(JOIN imports " " import_text)
message(STATUS "exports: ${export_text}")
message(STATUS "imports: ${import_text}")

set(failures "")
if(NOT exports STREQUAL expected_exports)
  list(JOIN expected_exports " " expected_text)
  list(APPEND failures "exports are [${export_text}], expected [${expected_text}]")
endif()
if(imports STREQUAL "")
  list(APPEND failures "no import table found")
endif()
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" dll_lower)
  set(known FALSE)
  foreach(system IN LISTS system_dlls)
    string(TOLOWER "${system}" system_lower)
    if(dll_lower STREQUAL system_lower)
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    list(APPEND failures "imports ${dll}, which is not a system DLL")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${DLL}:\n${text}")
endif()
