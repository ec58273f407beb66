# The font collection, made from Debian's font packages by tools/build_fonts.py:
# - the fonts go into the "fonts" folder beside the programs (where the installer looks for
#   them), as hard links into a cache that all build trees share (build/fonts-cache/ttf), so a
#   tree costs no copy of the collection;
# - the installer's list, the web-font map, the pages' catalogue and "ui-fonts.css" are embedded
#   as a part of qolu_assets;
# - the pages' web fonts (WOFF2, made once per font file into build/fonts-cache/woff2, in
#   parallel) are embedded as a part of qolu_media, which only the programs carry.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QOLU_FONT_TOOL ${CMAKE_SOURCE_DIR}/tools/build_fonts.py)
set(QOLU_FONTS_CACHE "${CMAKE_SOURCE_DIR}/build/fonts-cache" CACHE PATH
    "Font files and web fonts of the collection, shared by the build trees")
set(QOLU_FONTS_OUT ${CMAKE_BINARY_DIR}/fonts)
set(QOLU_FONTS_GEN ${CMAKE_BINARY_DIR}/generated/fonts)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QOLU_FONT_TOOL})
foreach(what list webfont-list)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${QOLU_FONT_TOOL} --${what}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tools/build_fonts.py --${what} failed: ${err}")
  endif()
  string(MAKE_C_IDENTIFIER "${what}" var)
  set(QOLU_FONT_${var} "${out}")
endforeach()

set(QOLU_FONT_OUTPUTS ${QOLU_FONTS_OUT}/sources.json)
foreach(n ${QOLU_FONT_list})
  list(APPEND QOLU_FONT_OUTPUTS ${QOLU_FONTS_OUT}/${n})
endforeach()
set(QOLU_FONT_DATA ${QOLU_FONTS_GEN}/font-list.json ${QOLU_FONTS_GEN}/web-fonts.json
    ${QOLU_FONTS_GEN}/fonts.json.z ${QOLU_FONTS_GEN}/ui-fonts.css.z)
add_custom_command(OUTPUT ${QOLU_FONT_DATA} ${QOLU_FONT_OUTPUTS}
  COMMAND ${Python3_EXECUTABLE} ${QOLU_FONT_TOOL} ${QOLU_FONTS_OUT} ${QOLU_FONTS_GEN}
          --cache ${QOLU_FONTS_CACHE}/ttf
  DEPENDS ${QOLU_FONT_TOOL}
  COMMENT "Linking the font collection beside the programs"
  VERBATIM)
add_custom_target(qolu_font_folder DEPENDS ${QOLU_FONT_DATA} ${QOLU_FONT_OUTPUTS})

qolu_embed(qolu_fonts PART_OF qolu_assets
  font-list.json ${QOLU_FONTS_GEN}/font-list.json
  web-fonts.json ${QOLU_FONTS_GEN}/web-fonts.json
  fonts/fonts.json.z ${QOLU_FONTS_GEN}/fonts.json.z
  ui-fonts.css.z ${QOLU_FONTS_GEN}/ui-fonts.css.z)
# Whatever carries the list also finds the files it names beside it.
add_dependencies(qolu_fonts qolu_font_folder)

set(QOLU_WEBFONT_OUT ${CMAKE_BINARY_DIR}/generated/webfonts)
set(QOLU_WEBFONT_FILES "")
set(QOLU_WEBFONT_EMBED_ARGS "")
foreach(n ${QOLU_FONT_webfont_list})
  list(APPEND QOLU_WEBFONT_FILES ${QOLU_WEBFONT_OUT}/${n})
  list(APPEND QOLU_WEBFONT_EMBED_ARGS fonts/${n} ${QOLU_WEBFONT_OUT}/${n})
endforeach()
add_custom_command(OUTPUT ${QOLU_WEBFONT_FILES}
  COMMAND ${Python3_EXECUTABLE} ${QOLU_FONT_TOOL} --webfonts ${QOLU_FONTS_CACHE}/woff2 ${QOLU_WEBFONT_OUT}
  DEPENDS ${QOLU_FONT_TOOL}
  COMMENT "Making the pages' web fonts (once per font file, kept in ${QOLU_FONTS_CACHE}/woff2)"
  VERBATIM)
qolu_embed(qolu_media_webfonts PART_OF qolu_media ${QOLU_WEBFONT_EMBED_ARGS})
