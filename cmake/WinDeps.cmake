# Static zlib and libsodium for the Windows (MinGW-w64) builds: zlib from
# Debian's libz-mingw-w64-dev, libsodium as made by scripts/build-win-deps
# (run by scripts/setup) from Debian's source package.
#
#   include(cmake/WinDeps.cmake)
#   target_link_libraries(update PRIVATE WinDeps::zlib WinDeps::sodium)
#
# WinDeps::zlib    Debian's MinGW libz.a
# WinDeps::sodium  libsodium.a, defines SODIUM_STATIC
#
# libsodium is looked up in ${UPDATE_WIN_DEPS}/<arch>/{include,lib}, the arch
# (i686 or x86_64) coming from CMAKE_SYSTEM_PROCESSOR.
include_guard(GLOBAL)

if(NOT WIN32)
  message(FATAL_ERROR "WinDeps.cmake is only for the Windows (MinGW-w64) builds")
endif()

if(DEFINED ENV{UPDATE_WIN_DEPS} AND NOT "$ENV{UPDATE_WIN_DEPS}" STREQUAL "")
  set(_win_deps_default "$ENV{UPDATE_WIN_DEPS}")
else()
  set(_win_deps_default "$ENV{HOME}/.cache/update-win-deps")
endif()
set(UPDATE_WIN_DEPS "${_win_deps_default}" CACHE PATH
    "Folder with the static Windows libraries built by scripts/build-win-deps")

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  set(_win_deps_arch i686)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_win_deps_arch x86_64)
else()
  message(FATAL_ERROR
    "WinDeps.cmake: no Windows libraries for processor '${CMAKE_SYSTEM_PROCESSOR}'")
endif()
set(_win_deps_prefix "${UPDATE_WIN_DEPS}/${_win_deps_arch}")

foreach(_win_deps_file IN ITEMS include/sodium.h lib/libsodium.a)
  if(NOT EXISTS "${_win_deps_prefix}/${_win_deps_file}")
    message(FATAL_ERROR
      "${_win_deps_prefix}/${_win_deps_file} is missing: the static Windows "
      "libraries for ${_win_deps_arch} are not built. Run scripts/setup (or "
      "scripts/build-win-deps), or point UPDATE_WIN_DEPS at their folder.")
  endif()
endforeach()

# Debian's MinGW zlib (libz-mingw-w64-dev), static; the toolchain file's
# CMAKE_FIND_ROOT_PATH makes this search /usr/<arch>-w64-mingw32 only.
find_library(WIN_DEPS_ZLIB NAMES libz.a
             DOC "Static zlib for the Windows build (libz-mingw-w64-dev)")
if(NOT WIN_DEPS_ZLIB)
  message(FATAL_ERROR
    "Static MinGW zlib (libz.a) not found: run scripts/setup, which installs "
    "libz-mingw-w64-dev")
endif()

add_library(WinDeps::zlib STATIC IMPORTED GLOBAL)
set_target_properties(WinDeps::zlib PROPERTIES
  IMPORTED_LOCATION "${WIN_DEPS_ZLIB}")

add_library(WinDeps::sodium STATIC IMPORTED GLOBAL)
set_target_properties(WinDeps::sodium PROPERTIES
  IMPORTED_LOCATION "${_win_deps_prefix}/lib/libsodium.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_win_deps_prefix}/include"
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  # advapi32: SystemFunction036 (RtlGenRandom).
  INTERFACE_LINK_LIBRARIES advapi32)

unset(_win_deps_default)
unset(_win_deps_arch)
unset(_win_deps_file)
unset(_win_deps_prefix)
