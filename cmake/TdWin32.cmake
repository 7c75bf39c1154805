# The 32-bit Windows build (cmake/toolchain-mingw32.cmake): DLLs named
# like the system's, exports pinned by one .def file per library, the GCC
# runtime shared between them, everything in build-win32/bin as a host
# ships it.

# SSE2 arithmetic: x87's 80-bit intermediates would give other floating-point
# results than the Linux build. Unicode Windows interfaces throughout.
add_compile_options(-msse2 -mfpmath=sse)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
# One libgcc and one libstdc++ for every module: an integer thrown in a codec
# DLL is caught in TaleDeck only when both share the unwinder.
add_link_options(-shared-libgcc)
# What ships names no folder of the build machine: assert texts and debug
# information see the source tree as "." and the build folder as "build".
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
enable_language(RC)

# Libraries built from Debian's sources by scripts/win32-deps.sh.
set(TD_WIN32_PREFIX "${CMAKE_BINARY_DIR}/deps/prefix" CACHE PATH "Cross-built dependencies")
list(APPEND CMAKE_FIND_ROOT_PATH "${TD_WIN32_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${TD_WIN32_PREFIX}")
set(ENV{PKG_CONFIG_LIBDIR} "${TD_WIN32_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_EXECUTABLE pkg-config CACHE STRING "")
# twolame.h marks its functions as DLL imports unless told otherwise.
add_compile_definitions(LIBTWOLAME_STATIC)



set(TD_SKIP_DIRS)

# Executables start under Wine: discover the tests when ctest runs, not at
# build time.
set(TD_GTEST_DISCOVERY_MODE PRE_TEST)

# The import libraries and the .def files, for hosts that link at load time.
set(TD_IMPORT_DIR "${CMAKE_BINARY_DIR}/lib")

find_program(TD_DLLTOOL ${TD_MINGW_TRIPLE}-dlltool REQUIRED)

# td_win32_shared_library(Name): Name.dll in bin/, exports from Name.def in
# the library's folder, __stdcall decorations dropped from the export
# names, Name.dll.a and Name.def in lib/.
function(td_win32_shared_library name)
  file(GLOB def "${CMAKE_CURRENT_SOURCE_DIR}/${name}.def" "${CMAKE_CURRENT_SOURCE_DIR}/*/${name}.def")
  if(NOT def)
    message(FATAL_ERROR "${name}: no ${name}.def in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  target_sources(${name} PRIVATE "${def}")
  set_target_properties(${name} PROPERTIES
    PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a"
    RUNTIME_OUTPUT_DIRECTORY "${TD_BIN_DIR}"
    ARCHIVE_OUTPUT_DIRECTORY "${TD_IMPORT_DIR}"
    LINK_DEPENDS "${def}")
  target_link_options(${name} PRIVATE -Wl,--kill-at -Wl,--disable-stdcall-fixup)
  set_property(GLOBAL APPEND PROPERTY TD_WIN32_DLLS ${name})
  # The linker's own import library would carry the stripped names; callers
  # compiled against the header ask for name@N, which dlltool -k maps to the
  # bare export.
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${TD_DLLTOOL} -k -d "${def}" -D ${name}.dll -l "$<TARGET_LINKER_FILE:${name}>"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${def}" "${TD_IMPORT_DIR}/${name}.def")
endfunction()

# The GCC runtime DLLs beside the host's executable.
set(TD_WIN32_RUNTIME_DLLS libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
set(TD_WIN32_RUNTIME_COPIES)
foreach(dll ${TD_WIN32_RUNTIME_DLLS})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "the compiler does not know ${dll}")
  endif()
  add_custom_command(OUTPUT "${TD_BIN_DIR}/${dll}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${path}" "${TD_BIN_DIR}/${dll}" DEPENDS "${path}")
  list(APPEND TD_WIN32_RUNTIME_COPIES "${TD_BIN_DIR}/${dll}")
endforeach()
add_custom_target(td_win32_runtime ALL DEPENDS ${TD_WIN32_RUNTIME_COPIES})

# The same inputs through the Linux host and taledeck.exe give the same bytes.
set(TD_LINUX_HOST "" CACHE FILEPATH "The Linux build's taledeck, for the identity check")
if(BUILD_TESTING AND TD_LINUX_HOST)
  add_test(NAME win32_identity
    COMMAND bash "${CMAKE_SOURCE_DIR}/tests/win32/identity.sh" "${TD_LINUX_HOST}"
            "$<TARGET_FILE:taledeck>" "${TD_SHARED_DIR}" "${CMAKE_BINARY_DIR}/identity")
  set_tests_properties(win32_identity PROPERTIES LABELS "windows;identity" TIMEOUT 1200)
endif()

# objdump -p of each DLL (and of the filter module) lists exactly its .def
# names, undecorated.
find_program(TD_OBJDUMP ${TD_MINGW_TRIPLE}-objdump)
if(BUILD_TESTING AND TD_OBJDUMP)
  file(GLOB_RECURSE TD_WIN32_DEFS "${CMAKE_SOURCE_DIR}/*/*.def")
  list(FILTER TD_WIN32_DEFS EXCLUDE REGEX "/build[^/]*/")
  add_test(NAME win32_exports
    COMMAND bash "${CMAKE_SOURCE_DIR}/tests/win32/exports.sh" "${TD_OBJDUMP}" "${TD_BIN_DIR}" "${TD_LIB_DIR}" ${TD_WIN32_DEFS})
  set_tests_properties(win32_exports PROPERTIES LABELS windows)
endif()


# A VERSIONINFO resource in every DLL, the filter module and taledeck.exe:
# the version of project(VERSION), the product and what the file does. Added
# once all folders are read, so that each target exists.
function(td_win32_version_resource target file description type)
  set(TD_RC_VERSION_COMMAS "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(n "${PROJECT_VERSION_${part}}")
    if(n STREQUAL "")
      set(n 0)
    endif()
    string(APPEND TD_RC_VERSION_COMMAS "${n},")
  endforeach()
  string(REGEX REPLACE ",$" "" TD_RC_VERSION_COMMAS "${TD_RC_VERSION_COMMAS}")
  set(TD_RC_NAME "${target}")
  set(TD_RC_FILE "${file}")
  set(TD_RC_DESCRIPTION "${description}")
  set(TD_RC_FILETYPE "${type}")
  set(rc "${CMAKE_BINARY_DIR}/version/${target}.rc")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/win32/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()

function(td_win32_after_all_folders)
  set(TD_PC_ABOUT_TdAudioIn "Audio files to PCM WAV for the host, through FFmpeg's decoders")
  get_property(dlls GLOBAL PROPERTY TD_WIN32_DLLS)
  foreach(dll ${dlls})
    set(about "${TD_PC_ABOUT_${dll}}")
    if(NOT about)
      set(about "${dll}")
    endif()
    td_win32_version_resource(${dll} "${dll}.dll" "${about}" VFT_DLL)
  endforeach()
  if(TARGET WavDest)
    td_win32_version_resource(WavDest "wavdest.ax" "WAV Dest filter: writes a PCM WAV file from a media graph" VFT_DLL)
  endif()
  if(TARGET taledeck)
    td_win32_version_resource(taledeck "taledeck.exe" "Story player: the command-line host and its page" VFT_APP)
  endif()
  # What scripts/windows-dist.sh packs (`make windows-dist`): the libraries
  # with public headers make the SDK; every DLL ships.
  string(REPLACE ";" " " sdk "${TD_INSTALLED_LIBRARIES}")
  string(REPLACE ";" " " all "${dlls}")
  string(REPLACE ";" " " runtime "${TD_WIN32_RUNTIME_DLLS}")
  file(WRITE "${CMAKE_BINARY_DIR}/windows-dist.env"
    "TD_VERSION='${PROJECT_VERSION}'\nTD_TRIPLE='${TD_MINGW_TRIPLE}'\n"
    "TD_SDK_LIBRARIES='${sdk}'\nTD_DLLS='${all}'\nTD_RUNTIME_DLLS='${runtime}'\n")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL td_win32_after_all_folders)

# The release of `make windows-dist` (BUILD/dist), checked by
# `make test-windows-dist`: label dist, which the plain Windows suite leaves
# out because the release is packed after it.
if(BUILD_TESTING)
  set(td_dist "${CMAKE_BINARY_DIR}/dist")
  add_test(NAME win32_dist_files
    COMMAND bash "${CMAKE_SOURCE_DIR}/tests/win32/dist.sh" "${td_dist}" "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
  add_test(NAME win32_dist_msvc_host
    COMMAND bash "${CMAKE_SOURCE_DIR}/tests/win32/msvc_host.sh" "${td_dist}" "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/msvc_host")
  add_test(NAME win32_dist_installer
    COMMAND bash "${CMAKE_SOURCE_DIR}/tests/win32/installer.sh" "${td_dist}" "${CMAKE_BINARY_DIR}/installer")
  set_tests_properties(win32_dist_files win32_dist_msvc_host win32_dist_installer PROPERTIES LABELS dist TIMEOUT 600)
endif()
