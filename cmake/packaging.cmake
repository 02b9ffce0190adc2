# `cmake --install` and `cpack`: the program and its README only; the tests, the sample
# generator and the benchmark are build tools and stay out.
include(GNUInstallDirs)
if(WIN32)
  # An unzipped folder on Windows: the program and its README side by side.
  set(ZARC_INSTALL_BINDIR .)
  set(ZARC_INSTALL_DOCDIR .)
else()
  set(ZARC_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  # Debian keeps a package's documents under its package name.
  set(ZARC_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/zantobel-arc-tool)
endif()
install(TARGETS Zantobel_ARC_Tool RUNTIME DESTINATION ${ZARC_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${ZARC_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME zantobel-arc-tool)
set(CPACK_PACKAGE_VENDOR Zantobel)
set(CPACK_PACKAGE_CONTACT "Zantobel <arc-tool@zantobel.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Unpacks and rebuilds ARC archives of MT Framework games")
# Without it the generators fall back to CMake's placeholder text.
set(CPACK_PACKAGE_DESCRIPTION
  "Exports the entries of an ARC archive to a folder and imports the edited files\nback into the archive, from the command line or a small launcher window.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # CPack names every MinGW build win32 otherwise.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # dpkg-shlibdeps (dpkg-dev) and file: the libraries the program links name the Depends.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
