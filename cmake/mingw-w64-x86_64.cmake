# Cross build for 64-bit Windows with Debian's MinGW-w64, against the libraries that
# scripts/windows-sdk.sh builds (Qt, libssh, QCoro, QtKeychain). Use:
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The SDK is taken from -DQUELM_WINDOWS_SDK=…, else from the environment variable of that name,
# else from the script's default folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELM_MINGW_TARGET x86_64-w64-mingw32)
# The -posix compilers: std::thread and std::mutex need the winpthreads threading model.
set(CMAKE_C_COMPILER ${QUELM_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELM_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELM_MINGW_TARGET}-windres)
set(CMAKE_AR ${QUELM_MINGW_TARGET}-ar)
set(CMAKE_RANLIB ${QUELM_MINGW_TARGET}-ranlib)
set(CMAKE_STRIP ${QUELM_MINGW_TARGET}-strip)
set(CMAKE_OBJDUMP ${QUELM_MINGW_TARGET}-objdump)

if(NOT QUELM_WINDOWS_SDK)
  if(DEFINED ENV{QUELM_WINDOWS_SDK} AND NOT "$ENV{QUELM_WINDOWS_SDK}" STREQUAL "")
    set(QUELM_WINDOWS_SDK "$ENV{QUELM_WINDOWS_SDK}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(QUELM_WINDOWS_SDK "$ENV{XDG_CACHE_HOME}/quelm-file/windows-sdk-qt6.4.2")
  else()
    set(QUELM_WINDOWS_SDK "$ENV{HOME}/.cache/quelm-file/windows-sdk-qt6.4.2")
  endif()
endif()
set(QUELM_WINDOWS_SDK "${QUELM_WINDOWS_SDK}" CACHE PATH "Prefix of the Windows libraries (scripts/windows-sdk.sh)")
# try_compile projects read this file again: hand them the same SDK.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELM_WINDOWS_SDK)

# Libraries, headers and CMake packages for the target come from the SDK and MinGW's own tree
# (libgcrypt, libgpg-error); programs (moc, rcc, pkg-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH "${QUELM_WINDOWS_SDK}" /usr/${QUELM_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH "${QUELM_WINDOWS_SDK}")

# Qt's host tools (moc, rcc, uic) are Debian's, of the same Qt version.
set(QT_HOST_PATH /usr CACHE PATH "Host Qt with the tools of the cross build")
file(GLOB QUELM_HOST_QT_INFO /usr/lib/*/cmake/Qt6HostInfo)
if(QUELM_HOST_QT_INFO)
  list(GET QUELM_HOST_QT_INFO 0 QUELM_HOST_QT_INFO)
  get_filename_component(QUELM_HOST_QT_CMAKE_DIR "${QUELM_HOST_QT_INFO}" DIRECTORY)
  set(QT_HOST_PATH_CMAKE_DIR "${QUELM_HOST_QT_CMAKE_DIR}" CACHE PATH "CMake folder of the host Qt")
endif()

# pkg-config answers for the target only (libssh.pc in the SDK).
set(ENV{PKG_CONFIG_LIBDIR} "${QUELM_WINDOWS_SDK}/lib/pkgconfig:/usr/${QUELM_MINGW_TARGET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
