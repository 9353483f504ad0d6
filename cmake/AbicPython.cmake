# Whether the Python package can be built here, and with which interpreter.
#
# ABIC_BUILD_PYTHON is AUTO (build it when the interpreter has what it
# needs, else say so in one line and go on), ON (required: configuring fails
# and names what is missing) or OFF.  The interpreter is Python_EXECUTABLE:
# the presets name Debian's, since another Python may come first on PATH and
# lack the packages (scripts/install-deps python installs them).
# Sets ABIC_PYTHON_ENABLED.
set(ABIC_BUILD_PYTHON AUTO CACHE STRING "Build the Python package: AUTO, ON or OFF")
set_property(CACHE ABIC_BUILD_PYTHON PROPERTY STRINGS AUTO ON OFF)

set(ABIC_PYTHON_ENABLED OFF)
set(abic_python_missing "")
if(ABIC_BUILD_PYTHON STREQUAL "OFF")
  # asked for nothing
elseif(CMAKE_CROSSCOMPILING)
  set(abic_python_missing "a cross build cannot load the module it builds")
else()
  find_package(Python 3.9 QUIET COMPONENTS Interpreter Development.Module)
  if(NOT Python_Interpreter_FOUND OR NOT Python_Development.Module_FOUND)
    set(abic_python_missing "no Python 3 with its development headers (${Python_EXECUTABLE})")
  endif()
endif()

if(NOT ABIC_BUILD_PYTHON STREQUAL "OFF" AND abic_python_missing STREQUAL "")
  # The module needs pybind11 to build and numpy to run; the tests also
  # need Pillow, pytest and Dask.
  set(abic_python_modules pybind11 numpy)
  if(ABIC_BUILD_TESTS)
    list(APPEND abic_python_modules PIL pytest dask distributed)
  endif()
  list(JOIN abic_python_modules ", " abic_python_module_list)
  execute_process(
    COMMAND ${Python_EXECUTABLE} -c "import ${abic_python_module_list}; print(pybind11.get_cmake_dir())"
    RESULT_VARIABLE abic_python_result OUTPUT_VARIABLE abic_pybind11_dir ERROR_VARIABLE abic_python_error
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT abic_python_result EQUAL 0)
    string(REGEX MATCH "No module named '[^']*'" abic_python_error "${abic_python_error}")
    set(abic_python_missing
        "${Python_EXECUTABLE} cannot import ${abic_python_module_list} (${abic_python_error}; scripts/install-deps python installs them)")
  else()
    find_package(pybind11 2.10 CONFIG QUIET PATHS ${abic_pybind11_dir} NO_DEFAULT_PATH)
    if(NOT pybind11_FOUND)
      set(abic_python_missing "no pybind11 CMake package in ${abic_pybind11_dir}")
    endif()
  endif()
endif()

if(NOT abic_python_missing STREQUAL "")
  if(ABIC_BUILD_PYTHON STREQUAL "ON")
    message(FATAL_ERROR "ABIC_BUILD_PYTHON is ON but ${abic_python_missing}")
  endif()
  message(STATUS "abic: Python package skipped: ${abic_python_missing}")
elseif(NOT ABIC_BUILD_PYTHON STREQUAL "OFF")
  set(ABIC_PYTHON_ENABLED ON)
endif()
