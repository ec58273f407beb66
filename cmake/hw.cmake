# The pen pad's recognition data: letter templates rendered from the font collection by
# tools/build_hw.py, embedded as "hw.bin" (stored as it is) and "hw.json" (gzipped), a part of
# qolu_assets. Rendering takes a while, so all build trees share one folder, and the tool keeps
# what it made there until the tools or the collection change. It needs Debian's Python with
# Pillow, libraqm and fontTools (scripts/packages-hw.txt).
set(QOLU_HW_DIR "${CMAKE_SOURCE_DIR}/build/hw" CACHE PATH
    "Pen pad templates rendered from the font collection, shared by the build trees")
set(QOLU_HW_PYTHON /usr/bin/python3 CACHE FILEPATH "Debian's Python, which has Pillow with libraqm")
set(QOLU_HW_TOOL ${CMAKE_SOURCE_DIR}/tools/build_hw.py ${CMAKE_SOURCE_DIR}/tools/hw_letters.py
    ${CMAKE_SOURCE_DIR}/tools/build_fonts.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QOLU_HW_TOOL})
# The fonts themselves count too: a package installed or updated makes new templates.
execute_process(COMMAND ${QOLU_HW_PYTHON} ${CMAKE_SOURCE_DIR}/tools/build_fonts.py --table
                OUTPUT_VARIABLE hw_table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tools/build_fonts.py --table failed")
endif()
set(QOLU_HW_FONTS "")
string(JSON n LENGTH "${hw_table}")
if(n GREATER 0)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON src GET "${hw_table}" ${i} source)
    if(EXISTS "${src}")
      list(APPEND QOLU_HW_FONTS "${src}")
    endif()
  endforeach()
endif()

set(QOLU_HW_GEN ${CMAKE_BINARY_DIR}/generated/hw)
add_custom_command(OUTPUT ${QOLU_HW_DIR}/hw.bin ${QOLU_HW_DIR}/hw.json
  COMMAND ${QOLU_HW_PYTHON} ${CMAKE_SOURCE_DIR}/tools/build_hw.py ${QOLU_HW_DIR}
  DEPENDS ${QOLU_HW_TOOL} ${QOLU_HW_FONTS}
  COMMENT "Rendering the pen pad's letter templates (once per change of the tools or fonts)"
  VERBATIM)
add_custom_command(OUTPUT ${QOLU_HW_GEN}/hw.json.z
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gzip_asset.py ${QOLU_HW_DIR}/hw.json
          ${QOLU_HW_GEN}/hw.json.z
  DEPENDS ${QOLU_HW_DIR}/hw.json ${CMAKE_SOURCE_DIR}/tools/gzip_asset.py
  COMMENT "Compressing hw.json"
  VERBATIM)
qolu_embed(qolu_hw PART_OF qolu_assets
  hw.bin ${QOLU_HW_DIR}/hw.bin
  hw.json.z ${QOLU_HW_GEN}/hw.json.z)
