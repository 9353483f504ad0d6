# Installation: the public headers, the shared library (versioned SONAME)
# and the static library, a CMake config package (find_package(abic CONFIG)
# gives abic::abic and abic::abic_static) and a pkg-config file, abic.pc, all
# in the GNUInstallDirs places.  Included where the library targets are made.
include(CMakePackageConfigHelpers)

set(abic_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/abic)

install(TARGETS abic abic_static
  EXPORT abicTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/abic
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")

install(EXPORT abicTargets NAMESPACE abic:: DESTINATION ${abic_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/abicConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/abicConfig.cmake
  INSTALL_DESTINATION ${abic_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/abicConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/abicConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/abicConfigVersion.cmake
  DESTINATION ${abic_cmake_dir})

# abic.pc.  The static library holds the C++ API, so a static link needs the
# C++ runtime: Libs.private lists it (abic_cxx_runtime_libraries, from the
# library's own list).
set(abic_pc_private "")
foreach(lib ${abic_cxx_runtime_libraries})
  list(APPEND abic_pc_private "-l${lib}")
endforeach()
# abic::find_size runs threads of its own.
list(APPEND abic_pc_private "-pthread")
list(JOIN abic_pc_private " " ABIC_PC_LIBS_PRIVATE)
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ABIC_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ABIC_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# The prefix is only known when installing (cmake --install --prefix may
# change it), so the file is finished then.
set(ABIC_PC_PREFIX "@ABIC_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/abic.pc.in ${CMAKE_CURRENT_BINARY_DIR}/abic.pc.in @ONLY)
install(CODE "
  set(ABIC_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/abic.pc.in\" \"${CMAKE_CURRENT_BINARY_DIR}/abic.pc\" @ONLY)
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/abic.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
