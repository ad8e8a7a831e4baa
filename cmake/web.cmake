# The page's core (preset web, Debian's emscripten): the program and the
# viewer as one WebAssembly module with the entry points of src/web, twice:
# on one thread, for any page, and with POSIX threads as Web Workers, for a
# page that is cross-origin isolated (shared memory is only given there).
# Both are built from the same sources with the same flags, so they give
# the same bits; site/ then holds all that a server needs to serve.
set(zanfo_web_site ${CMAKE_BINARY_DIR}/site)

# The core throws its run's end and catches it in run(): on one thread with
# WebAssembly's own exceptions, which cost nothing where nothing is thrown;
# with threads through JavaScript, as this emscripten's threaded run-time
# lets a WebAssembly exception pass every catch.
target_compile_options(zanfo_core PUBLIC -fwasm-exceptions)
target_link_options(zanfo_core INTERFACE -fwasm-exceptions)

# Optimised across files at the link: 6% off a fit's time at 10^7 lines,
# and no other bits, as no flag of the arithmetic changes.
target_compile_options(zanfo_flags INTERFACE -flto)
target_link_options(zanfo_flags INTERFACE -flto)

# WebAssembly's 128-bit vectors (every browser of the last years has them):
# the compiler vectorises loops of whole numbers and bytes with them, and
# the line reader looks for line ends 16 bytes at a time. Sums of doubles
# keep their order, as no flag of the arithmetic allows another, so the
# bits stay those of the program; a fit takes 12% less at 10^7 lines.
target_compile_options(zanfo_flags INTERFACE -msimd128)
target_link_options(zanfo_flags INTERFACE -msimd128)

set(zanfo_web_link_options
  --no-entry
  -sMODULARIZE=1
  -sENVIRONMENT=worker
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=0
  -sFORCE_FILESYSTEM=1
  -lworkerfs.js
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432
  -sMAXIMUM_MEMORY=2147483648
  -sTOTAL_STACK=1048576
  "-sEXPORTED_RUNTIME_METHODS=['FS','MEMFS','WORKERFS','ccall','UTF8ToString']")

file(GLOB zanfo_web_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/web/*.cpp)

add_executable(zanfo-web ${zanfo_web_sources})
target_link_libraries(zanfo-web PRIVATE zanfo_plot)
target_link_options(zanfo-web PRIVATE ${zanfo_web_link_options} -sEXPORT_NAME=zanfoWeb
  --js-library ${CMAKE_CURRENT_SOURCE_DIR}/src/web/large_files.js)

add_library(zanfo_core_threads STATIC ${zanfo_core_sources} ${zanfo_plot_sources})
target_include_directories(zanfo_core_threads PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_options(zanfo_core_threads PUBLIC -pthread -fexceptions)
target_link_options(zanfo_core_threads INTERFACE -fexceptions)
target_link_libraries(zanfo_core_threads PUBLIC zanfo_flags)
add_executable(zanfo-web-threads ${zanfo_web_sources})
target_link_libraries(zanfo-web-threads PRIVATE zanfo_core_threads)
# Each helper thread is a Web Worker made when the module starts: one made
# during a pass would wait for the busy thread that made it to load it.
target_link_options(zanfo-web-threads PRIVATE ${zanfo_web_link_options} -pthread
  -sEXPORT_NAME=zanfoWebThreads
  --js-library ${CMAKE_CURRENT_SOURCE_DIR}/src/web/thread_files.js
  --pre-js ${CMAKE_CURRENT_SOURCE_DIR}/src/web/thread_files_pre.js
  "-sPTHREAD_POOL_SIZE=Math.min(navigator.hardwareConcurrency||1,16)")

set_target_properties(zanfo-web zanfo-web-threads PROPERTIES
  SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${zanfo_web_site})
# The JavaScript that the link takes in: a change to it links again.
set_property(TARGET zanfo-web APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/web/large_files.js)
set_property(TARGET zanfo-web-threads APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/web/thread_files.js
  ${CMAKE_CURRENT_SOURCE_DIR}/src/web/thread_files_pre.js)

add_custom_target(zanfo_web_page ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/web ${zanfo_web_site}
  COMMENT "Copying the page into ${zanfo_web_site}")
add_custom_target(zanfo_web ALL DEPENDS zanfo-web zanfo-web-threads zanfo_web_page)
