# What makes the libraries usable from outside this tree: versions and sonames, the version
# header, install rules, the exported CMake package and the pkg-config files. Kept apart from the
# libraries' own build files. Installed trees are relocatable: every path inside them is relative
# to where they end up (`cmake --install build --prefix DIR` may pick any DIR).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# --- versions ---
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/include/vextrel/version.h
               @ONLY)
# The umbrella header vextrel/vextrel.h includes every public header of both libraries and the
# version; it is made from the header directories, so headers added later are in it too.
file(GLOB umbrella_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/quelt/include/quelt/*.h ${PROJECT_SOURCE_DIR}/libvextrel/include/vextrel/*.h)
list(TRANSFORM umbrella_headers REPLACE "^.*/include/" "")
list(SORT umbrella_headers)
set(umbrella_includes "")
foreach(header ${umbrella_headers})
  string(APPEND umbrella_includes "#include \"${header}\"\n")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vextrel.h.in ${PROJECT_BINARY_DIR}/include/vextrel/vextrel.h
               @ONLY)
target_include_directories(vextrel PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)
set_target_properties(quelt vextrel PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

# --- where things go ---
# The directory VEXTREL names after an install; the plugin search looks in its plugin/linux.
set(VEXTREL_HOME_DIR ${CMAKE_INSTALL_LIBDIR}/vextrel)
set(VEXTREL_PLUGIN_DIR ${VEXTREL_HOME_DIR}/plugin/linux)
set(VEXTREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vextrel)
set(VEXTREL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(VEXTREL_EXAMPLES_DIR ${CMAKE_INSTALL_DOCDIR}/examples)

# $ORIGIN-relative run paths, so installed programs and plugins find the installed libraries.
function(vextrel_install_rpath target from_dir)
  file(RELATIVE_PATH rel /prefix/${from_dir} /prefix/${CMAKE_INSTALL_LIBDIR})
  if(rel STREQUAL "")
    set(rel .)
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}")
endfunction()
vextrel_install_rpath(vextrel ${CMAKE_INSTALL_LIBDIR})
vextrel_install_rpath(queltbasic_test ${CMAKE_INSTALL_BINDIR})
vextrel_install_rpath(vextrel_up ${CMAKE_INSTALL_BINDIR})
vextrel_install_rpath(vextrel_cli ${CMAKE_INSTALL_BINDIR})
vextrel_install_rpath(vextrel_emu ${CMAKE_INSTALL_BINDIR})
vextrel_install_rpath(sample_plugin ${VEXTREL_PLUGIN_DIR})

# --- the libraries and their headers ---
install(TARGETS quelt vextrel EXPORT vextrelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Every header of the public directories, whoever adds it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/quelt/include/ ${PROJECT_SOURCE_DIR}/libvextrel/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/vextrel/version.h
  ${PROJECT_BINARY_DIR}/include/vextrel/vextrel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vextrel)

# --- programs, the sample plugin, examples ---
install(TARGETS queltbasic_test vextrel_up vextrel_cli vextrel_emu vextrel_hub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tool/vextrel/vextrel.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vextrel)
install(TARGETS sample_plugin LIBRARY DESTINATION ${VEXTREL_PLUGIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/emulator.cfg ${PROJECT_SOURCE_DIR}/examples/hub.cfg
  ${PROJECT_SOURCE_DIR}/examples/hub_client.cfg ${PROJECT_SOURCE_DIR}/examples/quelt_demo.c
  ${PROJECT_SOURCE_DIR}/examples/plugins/sample_plugin.c DESTINATION ${VEXTREL_EXAMPLES_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/use/ DESTINATION ${VEXTREL_EXAMPLES_DIR}/use)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/regmap/ DESTINATION ${VEXTREL_EXAMPLES_DIR}/regmap
  PATTERN "__pycache__" EXCLUDE)

# --- the Python package (pure Python, loads the installed libraries) ---
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/vextrel
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/python3/dist-packages
  PATTERN "__pycache__" EXCLUDE)

# --- the CMake package: find_package(vextrel) ---
install(EXPORT vextrelTargets NAMESPACE vextrel:: DESTINATION ${VEXTREL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vextrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vextrelConfig.cmake
  INSTALL_DESTINATION ${VEXTREL_CMAKE_DIR}
  PATH_VARS VEXTREL_HOME_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vextrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vextrelConfig.cmake
  ${PROJECT_BINARY_DIR}/vextrelConfigVersion.cmake DESTINATION ${VEXTREL_CMAKE_DIR})

# --- pkg-config: quelt.pc and vextrel.pc, with prefix relative to the .pc file ---
file(RELATIVE_PATH VEXTREL_PC_TO_PREFIX /prefix/${VEXTREL_PKGCONFIG_DIR} /prefix)
foreach(pc quelt vextrel)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${VEXTREL_PKGCONFIG_DIR})
endforeach()
