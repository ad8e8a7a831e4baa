# Install rules and the Debian package. Included at the end of the top-level
# directory, so that it sees every program target wherever it is defined.
include(GNUInstallDirs)

set(zanfo_programs zanfo)
set(zanfo_pages zanfo.1)
if(TARGET zanfo-plot)
  list(APPEND zanfo_programs zanfo-plot)
  list(APPEND zanfo_pages zanfo-plot.1)
endif()

install(TARGETS ${zanfo_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Pages go out compressed, as Debian ships them; man reads both forms, so a
# machine without gzip still gets working plain pages.
find_program(ZANFO_GZIP gzip)
set(zanfo_page_files)
foreach(page IN LISTS zanfo_pages)
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  if(ZANFO_GZIP)
    set(built ${PROJECT_BINARY_DIR}/man/${page})
    # -n keeps the source's name and time out of the archive, so a rebuild
    # gives the same bytes.
    add_custom_command(OUTPUT ${built}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${built}
      COMMAND ${ZANFO_GZIP} -9 -n -f ${built}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND zanfo_page_files ${built}.gz)
  else()
    list(APPEND zanfo_page_files ${source})
  endif()
endforeach()
if(ZANFO_GZIP)
  add_custom_target(zanfo_man_pages ALL DEPENDS ${zanfo_page_files})
endif()
install(FILES ${zanfo_page_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The pages the README links to and the picture it shows, at the paths the
# README gives for them; a page added to docs/ goes out with the others.
file(GLOB zanfo_doc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${zanfo_doc_pages}
  ${PROJECT_SOURCE_DIR}/docs/calibration.svg ${PROJECT_SOURCE_DIR}/docs/calibration.png
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# LICENSE in the machine-readable form Debian reads as the package's copyright.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Python package where the interpreter it is built for finds it: its
# folder for the prefix, asked of it when installing (cmake/python_site.py),
# since cmake --install --prefix and the Debian package choose the prefix
# then: Debian's lib/python3/dist-packages under /usr, the user's site
# folder under ~/.local.
if(TARGET zanfo_python)
  set(zanfo_python_files __init__.py dask.py __init__.pyi _zanfo.pyi py.typed)
  list(TRANSFORM zanfo_python_files PREPEND "${PROJECT_SOURCE_DIR}/python/zanfo/")
  install(CODE "
    execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/cmake/python_site.py\"
        \"\${CMAKE_INSTALL_PREFIX}\"
      OUTPUT_VARIABLE zanfo_site OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE zanfo_status)
    if(NOT zanfo_status EQUAL 0 OR zanfo_site STREQUAL \"\")
      message(FATAL_ERROR \"${Python3_EXECUTABLE} names no folder for the Python module under \${CMAKE_INSTALL_PREFIX}\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${zanfo_site}/zanfo\" TYPE FILE
      FILES ${zanfo_python_files})
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${zanfo_site}/zanfo\" TYPE SHARED_LIBRARY
      FILES \"$<TARGET_FILE:zanfo_python>\")
  ")
  # The module is built for this version of Python and imports numpy;
  # cmake/cpack_deb.cmake puts these before the libraries the programs use.
  set(zanfo_python_version ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  math(EXPR zanfo_python_next "${Python3_VERSION_MINOR} + 1")
  set(CPACK_ZANFO_PYTHON_DEPENDS
    "python3 (>= ${zanfo_python_version}), python3 (<< ${Python3_VERSION_MAJOR}.${zanfo_python_next}), python3-numpy")
endif()

set(ZANFO_MAINTAINER "The ZANFO authors <maintainers@zanfo.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME zanfo)
set(CPACK_PACKAGE_VENDOR "The ZANFO authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZANFO_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "least-squares polynomial fit of measured data in up to four variables")
set(CPACK_PACKAGE_DESCRIPTION
  "ZANFO fits a polynomial Y = f(X1..X4) of a given total order to columns of
measured data by linear least squares. It prints the rms error, bias and
F-value of the fit and writes the data beside the fitted values, the fit as
C and FORTRAN source ready to paste, and a plot script with a 95% confidence
band. Data files of any size are streamed, never held in memory, and the
results are the same to the bit on every machine.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZANFO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies: found by dpkg-shlibdeps where cpack runs, or stated.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_deb.cmake)
include(CPack)
