# Every .cpp file in and below the given folders.
function(kest_sources result)
  list(TRANSFORM ARGN APPEND "/*.cpp" OUTPUT_VARIABLE patterns)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(${result} ${sources} PARENT_SCOPE)
endfunction()

# A header that is installed has to compile alone. It comes first in the source of its name, where that
# costs nothing, and gets an empty source if it has none.
function(kest_compile_alone target header)
  cmake_path(GET header STEM name)
  get_target_property(source ${target} SOURCES)
  list(FILTER source INCLUDE REGEX "/${name}\\.cpp$")
  if(NOT source)
    set(source "${PROJECT_BINARY_DIR}/alone/${target}/${name}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "")
    target_sources(${target} PRIVATE "${source}")
  endif()
  set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-include;${header}")
endfunction()

# kest_layer(<target> SHARED|STATIC <folder> USES <target>...)
#
# One layer of the system. The headers at the top of its folder are its interface, included as
# <libKEST/Name.h> or <platform/os/Name.h>; those in subfolders are its own. Each layer has an include
# root that shows this one folder only, so an include against the order of the layers does not compile.
# Shared layers are installed with their interface, under a directory of the system's own, and have
# versioned names.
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
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE "${root}" "${root}/${prefix}/*.h")
    foreach(header IN LISTS headers)
      kest_compile_alone(${target} ${header})
    endforeach()

    file(GLOB interface CONFIGURE_DEPENDS "${source}/*.h" "${source}/*.def")
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS ${target} LIBRARY DESTINATION lib)
    install(FILES ${interface} DESTINATION "include/${PROJECT_NAME}/${prefix}")
  endif()
endfunction()
