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
# poll rather than select: select cannot wait on a socket numbered past FD_SETSIZE (1,024 on
# Linux), and httplib then treats it as always ready, so its time-outs stop working once many
# connections are open. The listen backlog is the system's maximum, not httplib's 5.
target_compile_definitions(qolu_httplib INTERFACE CPPHTTPLIB_USE_POLL CPPHTTPLIB_LISTEN_BACKLOG=SOMAXCONN)
if(WIN32)
  target_link_libraries(qolu_httplib INTERFACE ws2_32)
endif()
