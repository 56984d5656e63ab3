# vextrel_library(NAME SOURCES ... PUBLIC_INCLUDE dir PRIVATE_INCLUDE dir PUBLIC_LIBS ...
#                 PRIVATE_LIBS ... [STATIC_LIBS ...])
#
# Builds the sources once and makes two libraries of them:
# - NAME, the shared library users link. It is built with hidden visibility, so it exports exactly
#   what the public headers declare (they mark their declarations with the visibility pragma,
#   see scripts/api_visibility.py), and with -Bsymbolic-functions, so the library's own calls
#   bind inside it: a program that defines a function of the same name as a public one (some
#   public names carry no prefix) cannot replace the library's.
# - NAME_static, the same objects as an archive, for unit tests of internal units. A test links
#   either the shared libraries or the static ones, never both; STATIC_LIBS names what the archive
#   links in place of PUBLIC_LIBS (the static flavours of the libraries it builds on).
function(vextrel_library name)
  cmake_parse_arguments(L "" "PUBLIC_INCLUDE;PRIVATE_INCLUDE"
    "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;STATIC_LIBS" ${ARGN})
  add_library(${name}_objects OBJECT ${L_SOURCES})
  set_target_properties(${name}_objects PROPERTIES CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name}_objects
    PUBLIC $<BUILD_INTERFACE:${L_PUBLIC_INCLUDE}>
    PRIVATE ${L_PRIVATE_INCLUDE})
  target_link_libraries(${name}_objects PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${L_PUBLIC_INCLUDE}>)
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map)
  # clang links a sanitizer or fuzzer runtime into programs only, so a sanitized or
  # fuzz-instrumented shared library leaves the runtime's symbols to the program that loads it.
  if(NOT ((VEXTREL_SANITIZE OR VEXTREL_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)

  add_library(${name}_static STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name}_static PUBLIC ${L_PUBLIC_INCLUDE})
  if(NOT L_STATIC_LIBS)
    set(L_STATIC_LIBS ${L_PUBLIC_LIBS})
  endif()
  target_link_libraries(${name}_static PUBLIC ${L_STATIC_LIBS} ${L_PRIVATE_LIBS})
endfunction()
