# Read by cpack itself, for each package it makes: the tools that find the
# programs' libraries are looked for on the machine that makes the package,
# when it makes it. CPack runs file on every program before dpkg-shlibdeps,
# and nothing installs file with dpkg-dev, so without either of them the
# dependencies are stated instead of failing the package.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(zanfo_dpkg_shlibdeps dpkg-shlibdeps)
  find_program(zanfo_file file)
  if(zanfo_dpkg_shlibdeps AND zanfo_file)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # CPack appends what dpkg-shlibdeps finds to these.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_ZANFO_PYTHON_DEPENDS}")
  else()
    # The programs use the C and C++ run-time libraries and nothing else.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
    if(CPACK_ZANFO_PYTHON_DEPENDS)
      string(PREPEND CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_ZANFO_PYTHON_DEPENDS}, ")
    endif()
  endif()
endif()
