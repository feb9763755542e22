# Installation and packages.
#
# POSIX: the usual places under the prefix: lib/ (libkvserver.so.1 with its
# libkvserver.so link and, beside it where the engine looks for it,
# libunzip32.so.1), include/kvserver.h, bin/
# (kvscan, kvdat), share/kvserver/ (the sample KVFILE.DAT and KVINFO.DAT),
# with a pkg-config file (kvserver.pc) and a CMake package
# (find_package(kvserver) giving the imported target kvserver::kvserver).
# Windows: one folder, as a host ships the engine: the DLLs beside the tools
# (the engine finds unzip32.dll and its data beside the host executable),
# the header, the import library and the sample data.
#
# Packages: the Debian packages are built the Debian way from debian/
# (dpkg-buildpackage, which installs this tree through debhelper); CPack
# makes the ZIP of each Windows build, `cpack --preset <preset>`.

include(CMakePackageConfigHelpers)

if(WIN32)
  set(KV_INSTALL_BINDIR .)
  set(KV_INSTALL_LIBDIR .)
  set(KV_INSTALL_INCLUDEDIR .)
  set(KV_INSTALL_DATADIR .)
  set(KV_INSTALL_CMAKEDIR cmake)
  set(KV_INSTALL_DOCDIR .)
else()
  set(KV_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(KV_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(KV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(KV_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kvserver)
  set(KV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kvserver)
  set(KV_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS kvserver EXPORT kvserverTargets
  RUNTIME DESTINATION ${KV_INSTALL_BINDIR}
  LIBRARY DESTINATION ${KV_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${KV_INSTALL_LIBDIR})
# Loaded at run time by its SONAME, never linked, so without a development
# link: beside the engine library (POSIX) or the host executable (Windows).
install(TARGETS unzip32
  RUNTIME DESTINATION ${KV_INSTALL_BINDIR}
  LIBRARY DESTINATION ${KV_INSTALL_LIBDIR} NAMELINK_SKIP)
install(TARGETS kvscan kvdat RUNTIME DESTINATION ${KV_INSTALL_BINDIR})
# An installed kvscan with no settings finds the install's data folder: by
# its path from bin/ (the install may be made with another prefix, or moved)
# and, failing that, where this build was configured to install it.
if(NOT WIN32)
  if(IS_ABSOLUTE "${KV_INSTALL_DATADIR}")
    set(KV_FULL_DATADIR ${KV_INSTALL_DATADIR})
  else()
    set(KV_FULL_DATADIR ${CMAKE_INSTALL_PREFIX}/${KV_INSTALL_DATADIR})
  endif()
  if(IS_ABSOLUTE "${KV_INSTALL_BINDIR}")
    set(KV_FULL_BINDIR ${KV_INSTALL_BINDIR})
  else()
    set(KV_FULL_BINDIR ${CMAKE_INSTALL_PREFIX}/${KV_INSTALL_BINDIR})
  endif()
  file(RELATIVE_PATH KV_DATADIR_FROM_BINDIR ${KV_FULL_BINDIR} ${KV_FULL_DATADIR})
  target_compile_definitions(kvscan PRIVATE KVSCAN_INSTALL_DATADIR="${KV_FULL_DATADIR}"
                                            KVSCAN_DATA_FROM_BINDIR="${KV_DATADIR_FROM_BINDIR}")
endif()
install(FILES include/kvserver.h DESTINATION ${KV_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_BINARY_DIR}/KVFILE.DAT ${CMAKE_BINARY_DIR}/KVINFO.DAT
  DESTINATION ${KV_INSTALL_DATADIR})
install(FILES README.md DESTINATION ${KV_INSTALL_DOCDIR})

# The CMake package: kvserver::kvserver with the header's folder.
install(EXPORT kvserverTargets NAMESPACE kvserver:: DESTINATION ${KV_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/kvserverConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/kvserverConfig.cmake
  INSTALL_DESTINATION ${KV_INSTALL_CMAKEDIR}
  PATH_VARS KV_INSTALL_DATADIR)
file(WRITE ${CMAKE_BINARY_DIR}/package/version ${PROJECT_VERSION})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/kvserverConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/kvserverConfig.cmake
  ${CMAKE_BINARY_DIR}/package/kvserverConfigVersion.cmake
  DESTINATION ${KV_INSTALL_CMAKEDIR})

# pkg-config, relocatable: the prefix is found from the file's own folder.
if(NOT WIN32)
  set(KV_PKGCONFIG_DIR ${KV_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH KV_PKGCONFIG_TO_PREFIX /${KV_PKGCONFIG_DIR} /)
  string(REGEX REPLACE "/$" "" KV_PKGCONFIG_TO_PREFIX "${KV_PKGCONFIG_TO_PREFIX}")
  configure_file(cmake/kvserver.pc.in ${CMAKE_BINARY_DIR}/package/kvserver.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/kvserver.pc DESTINATION ${KV_PKGCONFIG_DIR})
endif()

# --- The Windows ZIPs ----------------------------------------------------------
if(WIN32)
  set(CPACK_PACKAGE_NAME kvserver)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "kvserver project")
  set(CPACK_PACKAGE_CONTACT "kvserver maintainers <maintainers@kvserver.org>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Scanning engine for unwanted software, its command-line scanner and data tools")
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME kvserver-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME kvserver-${PROJECT_VERSION}-win32)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)  # one folder in the ZIP
  include(CPack)
endif()
