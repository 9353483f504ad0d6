# Runs check_layering.cmake over the fixture tree and checks that it refuses
# exactly the files named refused_*.
#
#   cmake -DCHECK=<check_layering.cmake> -DFIXTURE=<tree> -P check_layering_test.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DPROJECT_DIR=${FIXTURE} -P ${CHECK}
  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE ignored)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with includes across the layering")
endif()
file(GLOB_RECURSE files RELATIVE ${FIXTURE} ${FIXTURE}/*)
set(mistakes "")
foreach(file ${files})
  get_filename_component(name ${file} NAME)
  string(FIND "${output}" "${FIXTURE}/${file}:" at)
  if(name MATCHES "^refused_" AND at EQUAL -1)
    list(APPEND mistakes "not refused: ${file}")
  elseif(name MATCHES "^allowed_" AND NOT at EQUAL -1)
    list(APPEND mistakes "refused: ${file}")
  endif()
endforeach()
if(mistakes)
  list(JOIN mistakes "\n" text)
  message(FATAL_ERROR "${text}\nthe check said:\n${output}")
endif()
message(STATUS "the check refuses exactly the refused_* files")
