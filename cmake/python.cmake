# The Python module zanfo: the fit of the program as a package, built for
# Debian's /usr/bin/python3 where pybind11 and the Python headers are found
# (python3-pybind11, python3-dev). Without them the option is off and the
# programs build as before from a compiler and CMake alone.
set(zanfo_python_default OFF)
if(NOT CMAKE_CROSSCOMPILING AND NOT DEFINED ZANFO_PYTHON OR ZANFO_PYTHON)
  # The interpreter the module is for: Debian's, not whichever python3
  # comes first on the PATH (a pyenv one has no numpy of Debian's).
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(Python3_FOUND AND pybind11_FOUND AND NOT CMAKE_CROSSCOMPILING)
    set(zanfo_python_default ON)
  endif()
endif()
option(ZANFO_PYTHON "Build the Python module zanfo (needs pybind11 and the Python headers)"
  ${zanfo_python_default})
if(NOT ZANFO_PYTHON)
  return()
endif()
if(NOT (Python3_FOUND AND pybind11_FOUND))
  message(FATAL_ERROR "ZANFO_PYTHON needs pybind11 (python3-pybind11) and the headers of "
    "Python ${Python3_EXECUTABLE} (python3-dev)")
endif()

# A module is a shared object, so the core is built again as position-
# independent code for it; the programs keep theirs. Without semantic
# interposition the calls within the core are as direct as the program's.
add_library(zanfo_core_pic STATIC ${zanfo_core_sources})
set_target_properties(zanfo_core_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(zanfo_core_pic PRIVATE -fno-semantic-interposition)
target_include_directories(zanfo_core_pic PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(zanfo_core_pic PUBLIC zanfo_flags Threads::Threads)

# NO_EXTRAS: no link-time optimisation across the module, whose code must
# round as the program's does.
pybind11_add_module(zanfo_python MODULE NO_EXTRAS ${CMAKE_CURRENT_SOURCE_DIR}/src/python/zanfo_module.cpp)
target_link_libraries(zanfo_python PRIVATE zanfo_core_pic)
set_target_properties(zanfo_python PROPERTIES OUTPUT_NAME _zanfo
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/python/zanfo)
# The package as it is installed, in the build tree: PYTHONPATH=BUILD/python.
set(zanfo_python_sources ${CMAKE_CURRENT_SOURCE_DIR}/python/zanfo/__init__.py)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/python/zanfo/__init__.py
  COMMAND ${CMAKE_COMMAND} -E copy ${zanfo_python_sources} ${PROJECT_BINARY_DIR}/python/zanfo/
  DEPENDS ${zanfo_python_sources}
  VERBATIM)
add_custom_target(zanfo_python_package ALL DEPENDS ${PROJECT_BINARY_DIR}/python/zanfo/__init__.py)
add_dependencies(zanfo_python zanfo_python_package)
