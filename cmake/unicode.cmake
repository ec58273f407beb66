# General categories for isLM and friends, generated from Debian's unicode-data at build time.
set(QOLU_UNICODE_DATA /usr/share/unicode/UnicodeData.txt CACHE FILEPATH "UnicodeData.txt")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(qolu_unicode_table out)
  if(NOT EXISTS ${QOLU_UNICODE_DATA})
    message(FATAL_ERROR "${QOLU_UNICODE_DATA} not found: install unicode-data (./test does)")
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_unicode_table.py ${QOLU_UNICODE_DATA} ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_unicode_table.py ${QOLU_UNICODE_DATA}
    COMMENT "Generating Unicode category table")
endfunction()
