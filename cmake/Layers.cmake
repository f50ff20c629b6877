# Every .cpp file in and below the given folders.
function(kest_sources result)
  list(TRANSFORM ARGN APPEND "/*.cpp" OUTPUT_VARIABLE patterns)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(${result} ${sources} PARENT_SCOPE)
endfunction()

# kest_layer(<target> SHARED|STATIC <folder> USES <target>...)
#
# One layer of the system. The headers at the top of its folder are its interface, included as
# <libKEST/Name.h> or <platform/os/Name.h>; those in subfolders are its own. Each layer has an include
# root that shows this one folder only, so an include against the order of the layers does not compile.
# Shared layers are installed with their interface.
function(kest_layer target kind folder)
  cmake_parse_arguments(PARSE_ARGV 3 layer "" "" USES)
  set(source "${PROJECT_SOURCE_DIR}/${folder}")
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  string(REGEX REPLACE "^lib/" "" prefix "${folder}")

  cmake_path(GET prefix PARENT_PATH parent)
  file(MAKE_DIRECTORY "${root}/${parent}")
  file(CREATE_LINK "${source}" "${root}/${prefix}" SYMBOLIC)

  kest_sources(sources "${source}")
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${root}")
    target_link_libraries(${target} INTERFACE ${layer_USES})
    return()
  endif()
  add_library(${target} ${kind} ${sources})
  target_include_directories(${target} PUBLIC "${root}")
  target_link_libraries(${target} PUBLIC ${layer_USES})

  if(kind STREQUAL "SHARED")
    file(GLOB interface CONFIGURE_DEPENDS "${source}/*.h" "${source}/*.def")
    install(TARGETS ${target} LIBRARY DESTINATION lib)
    install(FILES ${interface} DESTINATION "include/${prefix}")
  endif()
endfunction()
