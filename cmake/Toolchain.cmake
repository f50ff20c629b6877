set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# The daemon runs with two user ids, and the loader then takes neither $ORIGIN nor LD_LIBRARY_PATH. Where
# the system's loader looks anyway, no run path is needed.
set(KEST_SYSTEM_LIBDIRS ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES})
cmake_path(SET KEST_INSTALLED_LIBDIR NORMALIZE "${CMAKE_INSTALL_PREFIX}/lib")
if(NOT KEST_INSTALLED_LIBDIR IN_LIST KEST_SYSTEM_LIBDIRS)
  set(CMAKE_INSTALL_RPATH "${KEST_INSTALLED_LIBDIR}")
endif()

add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wpedantic;-Werror>")
# GCC 12 reports overlaps inside std::string concatenation that are not there.
add_compile_options("$<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>")
# A door call finds several thread-local objects. With descriptors, those of a library that is loaded with
# its program cost no call into the dynamic loader, and a library loaded later still finds its own.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_compile_options("$<$<CXX_COMPILER_ID:GNU>:-mtls-dialect=gnu2>")
endif()

set(KEST_SANITIZE "" CACHE STRING "Sanitizers to build with, as for -fsanitize=")
if(KEST_SANITIZE)
  add_compile_options(-fsanitize=${KEST_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KEST_SANITIZE})
  set(KEST_SANITIZE_FLAG " -fsanitize=${KEST_SANITIZE}")  # Clients need the same run-time libraries.
endif()

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

find_package(Threads REQUIRED)
