# The Python module zanfo: the fit of the program as a package, built for
# Debian's /usr/bin/python3 where pybind11 and the Python headers are found
# (python3-pybind11, python3-dev). Without them the option is off and the
# programs build as before from a compiler and CMake alone.
# ZANFO_PYTHON is AUTO (the default: built where they are found, looked for
# again at every configure, so that installing them later turns it on), ON
# (a configure without them fails) or OFF.
set(ZANFO_PYTHON AUTO CACHE STRING
  "Build the Python module zanfo: AUTO where pybind11 and the Python headers are found, ON, OFF")
set_property(CACHE ZANFO_PYTHON PROPERTY STRINGS AUTO ON OFF)
set(zanfo_python_why "")
if(CMAKE_CROSSCOMPILING AND NOT ZANFO_PYTHON STREQUAL "ON")
  set(zanfo_python_why "a cross build")
elseif(ZANFO_PYTHON STREQUAL "AUTO" OR ZANFO_PYTHON)
  # The interpreter the module is for: Debian's, not whichever python3
  # comes first on the PATH (a pyenv one has no numpy of Debian's).
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(NOT Python3_FOUND)
    set(zanfo_python_why "no headers of Python found (python3-dev)")
  elseif(NOT pybind11_FOUND)
    set(zanfo_python_why "no pybind11 found (python3-pybind11)")
  endif()
else()
  set(zanfo_python_why "ZANFO_PYTHON is OFF")
endif()
if(NOT zanfo_python_why STREQUAL "")
  if(ZANFO_PYTHON STREQUAL "ON")
    message(FATAL_ERROR "ZANFO_PYTHON is ON, but the Python module can't be built: "
      "${zanfo_python_why}")
  endif()
  message(STATUS "The Python module zanfo: not built (${zanfo_python_why})")
  return()
endif()
message(STATUS "The Python module zanfo: built for ${Python3_EXECUTABLE}")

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
pybind11_add_module(zanfo_python MODULE NO_EXTRAS ${CMAKE_CURRENT_SOURCE_DIR}/src/python/zanfo_module.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/python/part_sums.cpp)
target_link_libraries(zanfo_python PRIVATE zanfo_core_pic)
set_target_properties(zanfo_python PROPERTIES OUTPUT_NAME _zanfo
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/python/zanfo)
# The package as it is installed, in the build tree: PYTHONPATH=BUILD/python.
# The stubs and py.typed with it, so that an editor pointed there sees the types.
set(zanfo_python_names __init__.py dask.py __init__.pyi _zanfo.pyi py.typed)
list(TRANSFORM zanfo_python_names PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/python/zanfo/ OUTPUT_VARIABLE zanfo_python_sources)
list(TRANSFORM zanfo_python_names PREPEND ${PROJECT_BINARY_DIR}/python/zanfo/ OUTPUT_VARIABLE zanfo_python_copies)
add_custom_command(OUTPUT ${zanfo_python_copies}
  COMMAND ${CMAKE_COMMAND} -E copy ${zanfo_python_sources} ${PROJECT_BINARY_DIR}/python/zanfo/
  DEPENDS ${zanfo_python_sources}
  VERBATIM)
add_custom_target(zanfo_python_package ALL DEPENDS ${zanfo_python_copies})
add_dependencies(zanfo_python zanfo_python_package)
