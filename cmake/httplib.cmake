# cpp-httplib's full single header, fetched from Debian's source package by scripts/httplib.sh
# into a folder shared by the build trees (the -dev package carries only a Linux-only split form).
set(QOLU_HTTPLIB_DIR "${CMAKE_SOURCE_DIR}/build/thirdparty/httplib" CACHE PATH
    "Folder holding cpp-httplib's full httplib.h (filled by scripts/httplib.sh)")
if(NOT EXISTS ${QOLU_HTTPLIB_DIR}/httplib.h)
  message(FATAL_ERROR "${QOLU_HTTPLIB_DIR}/httplib.h is missing: run scripts/httplib.sh "
                      "(scripts/setup.sh does)")
endif()
find_package(Threads REQUIRED)
add_library(qolu_httplib INTERFACE)
# SYSTEM: the header's own warnings are not ours. The folder holds nothing else a compiler would
# find, so the mingw build sees no host headers through it.
target_include_directories(qolu_httplib SYSTEM INTERFACE ${QOLU_HTTPLIB_DIR})
target_link_libraries(qolu_httplib INTERFACE Threads::Threads)
if(WIN32)
  target_link_libraries(qolu_httplib INTERFACE ws2_32)
endif()
