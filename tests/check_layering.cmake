# Fails when a source file includes what its place in the tree may not see.
#
#   cmake -DPROJECT_DIR=<tree> -P check_layering.cmake
#
# The layers under src/, each with the layers it may include from besides
# itself.  They call straight down; the file filter and the C++ API are
# siblings over the codec, so neither includes the other.  No layer
# includes the platform stand-ins (src/platform): they take the place of
# the platform, which the layers reach through its own headers.
set(below_common "")
set(below_coder common)
set(below_raster coder common)
set(below_codec raster coder common)
set(below_filter codec raster coder common)
set(below_api codec raster coder common)
set(layers common coder raster codec filter api)

# The tool, the benchmarks, the examples and the Python module use the
# public headers (include/abic) only: nothing of src/ and nothing of the
# tests' support.
# Their own tests may take internals.
set(public_only tools bench examples python)
set(internal_roots ${layers} platform library support)

set(failures "")

# The paths that `source` includes, between quotes or angle brackets.
function(included_paths source out)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  set(paths "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" path "${line}")
    list(APPEND paths "${path}")
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# check_folder(FOLDER RULE ROOT...): every source under FOLDER (its tests
# aside) that includes a path under one of the ROOTs is a failure, told
# with RULE.
function(check_folder folder rule)
  file(GLOB_RECURSE sources ${PROJECT_DIR}/${folder}/*.h ${PROJECT_DIR}/${folder}/*.hpp
       ${PROJECT_DIR}/${folder}/*.c ${PROJECT_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${PROJECT_DIR} ${source})
    if(relative MATCHES "/tests/")
      continue()
    endif()
    included_paths(${source} paths)
    foreach(path ${paths})
      foreach(root ${ARGN})
        if(path MATCHES "^${root}/")
          list(APPEND failures "${source}: ${path} (${rule}${root})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

foreach(layer ${layers})
  set(forbidden ${internal_roots})
  list(REMOVE_ITEM forbidden ${layer} ${below_${layer}})
  check_folder(src/${layer} "${layer} may not include " ${forbidden})
endforeach()
foreach(folder ${public_only})
  check_folder(${folder} "${folder} uses the public headers only, not " ${internal_roots})
endforeach()

# The tool's folders under tools/abic, each with the folders it may include
# from besides itself: the readers and writers know nothing of files and
# jobs, the batch nothing of any one command, and only the command line
# sees every command.
set(tool_below_formats "")
set(tool_below_batch formats)
set(tool_below_decode batch formats)
set(tool_below_probe batch formats)
set(tool_below_cli decode probe batch formats)
set(tool_folders formats batch decode probe cli)

foreach(folder ${tool_folders})
  if(NOT IS_DIRECTORY ${PROJECT_DIR}/tools/abic/${folder})
    list(APPEND failures "tools/abic/${folder}: missing (the tool's folders changed: update this list)")
    continue()
  endif()
  set(forbidden ${tool_folders})
  list(REMOVE_ITEM forbidden ${folder} ${tool_below_${folder}})
  check_folder(tools/abic/${folder} "tools/abic/${folder} may not include " ${forbidden})
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "includes across the layering:\n${text}")
endif()
message(STATUS "layering: ok")
