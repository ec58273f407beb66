# Header-only libraries from Debian. The mingw build must never see /usr/include itself (glibc
# headers would leak in), so the headers are reached through a folder of symlinks.
set(QOLU_THIRDPARTY_INCLUDE ${CMAKE_BINARY_DIR}/thirdparty/include)
file(MAKE_DIRECTORY ${QOLU_THIRDPARTY_INCLUDE})
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (./test does)")
endif()
file(CREATE_LINK /usr/include/nlohmann ${QOLU_THIRDPARTY_INCLUDE}/nlohmann SYMBOLIC)
add_library(qolu_json INTERFACE)
target_include_directories(qolu_json SYSTEM INTERFACE ${QOLU_THIRDPARTY_INCLUDE})
