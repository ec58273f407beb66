# The font collection, made from Debian's font packages by tools/build_fonts.py: the fonts go
# into the "fonts" folder beside the programs (where the installer looks for them); the
# installer's list, the web-font map and the pages' catalogue are embedded as a part of
# qolu_assets. Copying the files takes well under a second, so every build tree makes its own.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QOLU_FONT_TOOL ${CMAKE_SOURCE_DIR}/tools/build_fonts.py)
set(QOLU_FONTS_OUT ${CMAKE_BINARY_DIR}/fonts)
set(QOLU_FONTS_GEN ${CMAKE_BINARY_DIR}/generated/fonts)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QOLU_FONT_TOOL})
execute_process(COMMAND ${Python3_EXECUTABLE} ${QOLU_FONT_TOOL} --list
                OUTPUT_VARIABLE QOLU_FONT_NAMES RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tools/build_fonts.py --list failed")
endif()

set(QOLU_FONT_OUTPUTS ${QOLU_FONTS_OUT}/sources.json)
foreach(n ${QOLU_FONT_NAMES})
  list(APPEND QOLU_FONT_OUTPUTS ${QOLU_FONTS_OUT}/${n})
endforeach()
set(QOLU_FONT_DATA ${QOLU_FONTS_GEN}/font-list.json ${QOLU_FONTS_GEN}/web-fonts.json
    ${QOLU_FONTS_GEN}/fonts.json.z)
add_custom_command(OUTPUT ${QOLU_FONT_DATA} ${QOLU_FONT_OUTPUTS}
  COMMAND ${Python3_EXECUTABLE} ${QOLU_FONT_TOOL} ${QOLU_FONTS_OUT} ${QOLU_FONTS_GEN}
  DEPENDS ${QOLU_FONT_TOOL}
  COMMENT "Copying the font collection beside the programs"
  VERBATIM)
add_custom_target(qolu_font_folder DEPENDS ${QOLU_FONT_DATA} ${QOLU_FONT_OUTPUTS})

qolu_embed(qolu_fonts PART_OF qolu_assets
  font-list.json ${QOLU_FONTS_GEN}/font-list.json
  web-fonts.json ${QOLU_FONTS_GEN}/web-fonts.json
  fonts/fonts.json.z ${QOLU_FONTS_GEN}/fonts.json.z)
# Whatever carries the list also finds the files it names beside it.
add_dependencies(qolu_fonts qolu_font_folder)
