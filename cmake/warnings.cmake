# Warnings are errors in our own code only; third-party headers come in as SYSTEM includes.
add_library(qolu_warnings INTERFACE)
target_compile_options(qolu_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Werror=return-type>)
if(WIN32)
  # One self-contained .exe: no libstdc++, libgcc or winpthread DLLs beside it.
  target_link_options(qolu_warnings INTERFACE -static -static-libgcc -static-libstdc++)
endif()
