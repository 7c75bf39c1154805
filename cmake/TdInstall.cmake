# What `cmake --install` puts down for host developers: the libraries (with
# versioned names), the host and the tools the libraries start, the public
# headers in include/taledeck/, a pkg-config file per library and the CMake
# package `Taledeck` (find_package(Taledeck), targets Taledeck::<Name>).
# Also the Debian package (`make deb`, CPack) and the tests of all of it.
include(GNUInstallDirs)
# Installing and packaging never build: the Makefile's install and deb build
# first, and a package test in the middle of ctest must not relink what
# other tests are running.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CMakePackageConfigHelpers)

# Public headers, one line per library (paths from the source root). They
# land side by side in include/taledeck/ with the base header.
set(TD_BASE_HEADER platform/public/td_base.h)
set(TD_PUBLIC_HEADERS_TaleDeck taledeck/taledeck.h)
set(TD_PUBLIC_HEADERS_HVC208FAT hvc208fat/hvc208fat.h)
set(TD_PUBLIC_HEADERS_HalviCodec halvicodec/halvicodec.h)
set(TD_PUBLIC_HEADERS_HvxQuarnDec hvxquarndec/hvxquarndec.h)
set(TD_PUBLIC_HEADERS_Toneshaper toneshaper/toneshaper/toneshaper.h)
set(TD_PUBLIC_HEADERS_Wavshift wavshift/wavshift.h)
set(TD_PUBLIC_HEADERS_Fwport fwport/fwport.h)
set(TD_PUBLIC_HEADERS_HvxQuarnEnc encoders/quarnenc/hvxquarnenc.h)
set(TD_PUBLIC_HEADERS_HalviCodec_Brisk encoders/brisk/halvicodec_brisk.h)

# What each library's pkg-config file requires (its header includes the
# other's) and a line about it.
set(TD_PC_REQUIRES_TaleDeck hvc208fat)
set(TD_PC_REQUIRES_HVC208FAT fwport)
set(TD_PC_ABOUT_TaleDeck "Stories on the player: list, replace, convert")
set(TD_PC_ABOUT_HVC208FAT "The player's flash file table")
set(TD_PC_ABOUT_HalviCodec "ORLA files: WAV to ORLA and back")
set(TD_PC_ABOUT_HvxQuarnDec "Quarn (MRC) streams to WAV, A-B segments")
set(TD_PC_ABOUT_Toneshaper "WAV to 16 kHz mono with a ten-band equaliser")
set(TD_PC_ABOUT_Wavshift "Audio files to PCM WAV through a media graph")
set(TD_PC_ABOUT_Fwport "Flash access to the player (emulated over an image file)")
set(TD_PC_ABOUT_HvxQuarnEnc "WAV to Quarn streams")
set(TD_PC_ABOUT_HalviCodec_Brisk "WAV to IMA ADPCM WAV")

set(TD_INSTALL_INCLUDE_DIR "${CMAKE_INSTALL_INCLUDEDIR}/taledeck")
set(TD_INSTALL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Taledeck")
set(TD_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_LIBEXECDIR}/taledeck")
# Libraries and programs find each other relative to where they lie, so the
# tree works under any prefix.
file(RELATIVE_PATH td_bin_to_lib "/x/${CMAKE_INSTALL_BINDIR}" "/x/${CMAKE_INSTALL_LIBDIR}")
file(RELATIVE_PATH td_programs_to_lib "/x/${TD_INSTALL_PROGRAM_DIR}" "/x/${CMAKE_INSTALL_LIBDIR}")
file(RELATIVE_PATH td_lib_to_programs "/x/${CMAKE_INSTALL_LIBDIR}" "/x/${TD_INSTALL_PROGRAM_DIR}")
file(RELATIVE_PATH td_pc_to_prefix "/x/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/x")

# The version in one place: project(VERSION ...).
target_compile_definitions(taledeck PRIVATE TD_VERSION="${PROJECT_VERSION}")
# Tools that the libraries start (regsvr32 for Wavshift) lie in a folder of
# their own once installed, not on the PATH.
target_compile_definitions(td_platform PRIVATE TD_PROGRAMS_FROM_LIB="${td_lib_to_programs}/")

set(TD_INSTALLED_LIBRARIES)
foreach(lib TaleDeck HVC208FAT HalviCodec HvxQuarnDec Toneshaper Wavshift Fwport HvxQuarnEnc HalviCodec_Brisk)
  if(NOT TARGET ${lib})
    continue()
  endif()
  list(APPEND TD_INSTALLED_LIBRARIES ${lib})
  if(NOT WIN32)
    set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
  set_target_properties(${lib} PROPERTIES INSTALL_RPATH "\$ORIGIN")
  target_include_directories(${lib} INTERFACE "$<INSTALL_INTERFACE:${TD_INSTALL_INCLUDE_DIR}>")
  install(TARGETS ${lib} EXPORT TaledeckTargets
          LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
          ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
          RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  foreach(h ${TD_PUBLIC_HEADERS_${lib}})
    install(FILES "${CMAKE_SOURCE_DIR}/${h}" DESTINATION "${TD_INSTALL_INCLUDE_DIR}")
  endforeach()

  string(TOLOWER ${lib} TD_PC_NAME)
  set(TD_PC_LIB ${lib})
  set(TD_PC_REQUIRES "${TD_PC_REQUIRES_${lib}}")
  set(TD_PC_ABOUT "${TD_PC_ABOUT_${lib}}")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/taledeck.pc.in" "${CMAKE_BINARY_DIR}/pkgconfig/${TD_PC_NAME}.pc" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/pkgconfig/${TD_PC_NAME}.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/${TD_BASE_HEADER}" DESTINATION "${TD_INSTALL_INCLUDE_DIR}")

# The Windows build ships as folders: bin/ (the DLLs), lib/ (import
# libraries and .def files) and include/ (the public headers side by side).
if(WIN32)
  foreach(h ${TD_BASE_HEADER} ${TD_PUBLIC_HEADERS_TaleDeck} ${TD_PUBLIC_HEADERS_HVC208FAT} ${TD_PUBLIC_HEADERS_HalviCodec}
            ${TD_PUBLIC_HEADERS_HvxQuarnDec} ${TD_PUBLIC_HEADERS_Toneshaper} ${TD_PUBLIC_HEADERS_Wavshift}
            ${TD_PUBLIC_HEADERS_Fwport} ${TD_PUBLIC_HEADERS_HvxQuarnEnc} ${TD_PUBLIC_HEADERS_HalviCodec_Brisk})
    get_filename_component(h_name "${h}" NAME)
    configure_file("${CMAKE_SOURCE_DIR}/${h}" "${CMAKE_BINARY_DIR}/include/${h_name}" COPYONLY)
  endforeach()
  # The C example host built with the mingw C compiler against those
  # folders, run under Wine on an emulated player.
  if(BUILD_TESTING AND TARGET TaleDeck)
    add_test(NAME win32_c_host
      COMMAND bash "${CMAKE_SOURCE_DIR}/tests/win32/c_host.sh" "${CMAKE_C_COMPILER}" "${CMAKE_BINARY_DIR}"
              "${CMAKE_SOURCE_DIR}" "$<TARGET_FILE:taledeck>" "${CMAKE_BINARY_DIR}/c_host")
    set_tests_properties(win32_c_host PROPERTIES LABELS windows TIMEOUT 300)
  endif()
endif()

if(TARGET taledeck)
  set_target_properties(taledeck PROPERTIES INSTALL_RPATH "\$ORIGIN/${td_bin_to_lib}")
  install(TARGETS taledeck RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
if(TARGET regsvr32)
  set_target_properties(regsvr32 PROPERTIES INSTALL_RPATH "\$ORIGIN/${td_programs_to_lib}")
  install(TARGETS regsvr32 RUNTIME DESTINATION "${TD_INSTALL_PROGRAM_DIR}")
endif()

install(EXPORT TaledeckTargets NAMESPACE Taledeck:: DESTINATION "${TD_INSTALL_CMAKE_DIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/TaledeckConfig.cmake.in"
  "${CMAKE_BINARY_DIR}/cmake/TaledeckConfig.cmake" INSTALL_DESTINATION "${TD_INSTALL_CMAKE_DIR}")
write_basic_package_version_file("${CMAKE_BINARY_DIR}/cmake/TaledeckConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES "${CMAKE_BINARY_DIR}/cmake/TaledeckConfig.cmake" "${CMAKE_BINARY_DIR}/cmake/TaledeckConfigVersion.cmake"
        DESTINATION "${TD_INSTALL_CMAKE_DIR}")

# The Debian package of the installed tree (`make deb`).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME taledeck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "taledeck developers <taledeck@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Libraries and host for a small audio story player")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)

# The install tree is the Linux one (versioned shared objects, pkg-config,
# the Debian package).
if(BUILD_TESTING AND NOT WIN32)
  # Installs into a prefix inside the build folder; the tests after it read
  # that tree only.
  set(TD_KIT_PREFIX "${CMAKE_BINARY_DIR}/kit/prefix")
  string(REPLACE ";" " " td_kit_libraries "${TD_INSTALLED_LIBRARIES}")
  set(td_kit_cflags "")
  if(TD_SANITIZE)
    set(td_kit_cflags "-fsanitize=address,undefined -fno-omit-frame-pointer")
  endif()
  set(kit "${CMAKE_SOURCE_DIR}/tests/kit")
  add_test(NAME kit_install COMMAND bash "${kit}/install_tree.sh" "${CMAKE_BINARY_DIR}" "${TD_KIT_PREFIX}")
  add_test(NAME kit_headers COMMAND bash "${kit}/headers.sh" "${TD_KIT_PREFIX}")
  add_test(NAME kit_example COMMAND bash "${kit}/example.sh" "${TD_KIT_PREFIX}" "${CMAKE_SOURCE_DIR}"
                                    "${CMAKE_BINARY_DIR}/kit/example")
  set_tests_properties(kit_install PROPERTIES FIXTURES_SETUP td_kit RESOURCE_LOCK td_kit_prefix)
  set(td_kit_tests kit_headers kit_example)
  find_program(TD_DPKG_DEB dpkg-deb)
  if(TD_DPKG_DEB)
    add_test(NAME kit_deb COMMAND bash "${kit}/deb.sh" "${CMAKE_BINARY_DIR}" "${TD_KIT_PREFIX}"
                                  "${CMAKE_BINARY_DIR}/kit/deb")
    list(APPEND td_kit_tests kit_deb)
  endif()
  set_tests_properties(${td_kit_tests} PROPERTIES FIXTURES_REQUIRED td_kit)
  set_tests_properties(kit_install ${td_kit_tests} PROPERTIES LABELS linux)
  foreach(t kit_install ${td_kit_tests})
    set_property(TEST ${t} PROPERTY ENVIRONMENT "TD_KIT_LIBDIR=${CMAKE_INSTALL_LIBDIR}"
      "TD_KIT_VERSION=${PROJECT_VERSION}" "TD_KIT_SOVERSION=${PROJECT_VERSION_MAJOR}"
      "TD_KIT_LIBRARIES=${td_kit_libraries}" "TD_KIT_CFLAGS=${td_kit_cflags}"
      "CC=${CMAKE_C_COMPILER}" "CXX=${CMAKE_CXX_COMPILER}")
  endforeach()
endif()
