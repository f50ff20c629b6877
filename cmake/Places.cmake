# kest_place_beside(<prefix> etc|var <result>)
#
# Where settings (etc) and state (var) go for a prefix, as GNUInstallDirs puts SYSCONFDIR and LOCALSTATEDIR:
# for the shipped prefix /opt/BRAMQEL that is /etc/opt/BRAMQEL and /var/opt/BRAMQEL; for /usr or / it is /etc
# and /var; for any other prefix it is under the prefix. The programs look there for the prefix configured
# (Places.h.in), and the installation writes there for the prefix given when installing.
function(kest_place_beside prefix top result)
  if(prefix MATCHES "^/(usr/?)?$")
    set(root "/${top}")
  elseif(prefix MATCHES "^/opt/" AND NOT prefix MATCHES "^/opt/homebrew/")
    string(REGEX REPLACE "/$" "" root "/${top}${prefix}")
  else()
    string(REGEX REPLACE "/$" "" root "${prefix}")
    string(APPEND root "/${top}")
  endif()
  set(${result} "${root}" PARENT_SCOPE)
endfunction()

# kest_install_beside_prefix(etc|var <subdirectory> FILES <file>... [PROGRAMS] [COMPONENT <name>])
#
# Installs settings (etc) or state (var) beside the prefix (kest_place_beside). The rule is applied when
# installing, to the prefix given then, since `cmake --install --prefix` may differ from the configured one;
# and DESTDIR is honoured as by every other rule. A component other than the default is left out unless named.
function(kest_install_beside_prefix top subdirectory)
  cmake_parse_arguments(PARSE_ARGV 2 place "PROGRAMS" "COMPONENT" "FILES")
  set(type FILE)
  if(place_PROGRAMS)
    set(type PROGRAM)
  endif()
  set(files "")
  foreach(file IN LISTS place_FILES)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    string(APPEND files " \"${file}\"")
  endforeach()
  string(CONFIGURE [[
    include("@PROJECT_SOURCE_DIR@/cmake/Places.cmake")
    kest_place_beside("${CMAKE_INSTALL_PREFIX}" @top@ root)
    file(INSTALL DESTINATION "${root}/@subdirectory@" TYPE @type@ FILES@files@)
  ]] code @ONLY)
  if(place_COMPONENT)
    install(CODE "${code}" COMPONENT ${place_COMPONENT} EXCLUDE_FROM_ALL)
  else()
    install(CODE "${code}")
  endif()
endfunction()

# kest_install_pkg_config(<template>)
#
# Its libraries and headers are found beside the file; its run path is the library directory of the prefix
# given when installing, without DESTDIR, so that a program built against a stage runs where it is installed.
# A directory where the system's linker looks anyway is not named.
function(kest_install_pkg_config template)
  cmake_path(ABSOLUTE_PATH template BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(name "${template}" NAME_WLE)
  string(CONFIGURE [[
    set(PROJECT_VERSION "@PROJECT_VERSION@")
    set(KEST_SANITIZE_FLAG "@KEST_SANITIZE_FLAG@")
    cmake_path(SET libdir NORMALIZE "${CMAKE_INSTALL_PREFIX}/lib")
    set(KEST_RUNPATH_FLAG "-Wl,-rpath,${libdir} ")
    set(system "@KEST_SYSTEM_LIBDIRS@")
    list(FIND system "${libdir}" found)
    if(found GREATER -1)
      set(KEST_RUNPATH_FLAG "")
    endif()
    string(MD5 place "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")  # Installations may run side by side.
    configure_file("@template@" "@PROJECT_BINARY_DIR@/pkgconfig/${place}/@name@" @ONLY)
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/pkgconfig" TYPE FILE
         FILES "@PROJECT_BINARY_DIR@/pkgconfig/${place}/@name@")
  ]] code @ONLY)
  install(CODE "${code}")
endfunction()
