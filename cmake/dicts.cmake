# The typing dictionaries, built from Debian's word lists by tools/build_dicts.py and embedded
# as "dict/<code>.txt.z", and the common words of assets/common/, embedded as "common/<code>.txt".
# Beside them, for the Indic languages, how often running text uses each listed word, embedded
# as "freq/<code>.txt.z". All are found through assets::find, as parts of qolu_assets.
#
# Building the dictionaries takes a while, so all build trees share one folder; the tool keeps
# what it made there until the tool itself changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QOLU_DICTS_DIR "${CMAKE_SOURCE_DIR}/build/dicts" CACHE PATH
    "Typing dictionaries built from Debian's word lists, shared by the build trees")

set(QOLU_DICT_TOOL ${CMAKE_SOURCE_DIR}/tools/build_dicts.py ${CMAKE_SOURCE_DIR}/tools/dict_clean.py
    ${CMAKE_SOURCE_DIR}/tools/dict_order.py ${CMAKE_SOURCE_DIR}/tools/word_freq.py)
# The common words go into the dictionaries too.
file(GLOB QOLU_COMMON_WORD_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/common/*.txt)
# So do the hand-written everyday words that no source holds (not embedded on their own).
file(GLOB QOLU_EXTRA_WORD_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/dict_extra/*.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QOLU_DICT_TOOL})
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/build_dicts.py --list
                OUTPUT_VARIABLE QOLU_DICT_LANGS RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tools/build_dicts.py --list failed")
endif()
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/build_dicts.py --list-freq
                OUTPUT_VARIABLE QOLU_FREQ_LANGS RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tools/build_dicts.py --list-freq failed")
endif()

set(QOLU_DICT_FILES "")
set(QOLU_DICT_EMBED_ARGS "")
foreach(code ${QOLU_DICT_LANGS})
  list(APPEND QOLU_DICT_FILES ${QOLU_DICTS_DIR}/dict/${code}.txt.z)
  list(APPEND QOLU_DICT_EMBED_ARGS dict/${code}.txt.z ${QOLU_DICTS_DIR}/dict/${code}.txt.z)
endforeach()
foreach(code ${QOLU_FREQ_LANGS})
  list(APPEND QOLU_DICT_FILES ${QOLU_DICTS_DIR}/freq/${code}.txt.z)
  list(APPEND QOLU_DICT_EMBED_ARGS freq/${code}.txt.z ${QOLU_DICTS_DIR}/freq/${code}.txt.z)
endforeach()
add_custom_command(OUTPUT ${QOLU_DICT_FILES}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/build_dicts.py ${QOLU_DICTS_DIR}
  DEPENDS ${QOLU_DICT_TOOL} ${QOLU_COMMON_WORD_FILES} ${QOLU_EXTRA_WORD_FILES}
  COMMENT "Building the typing dictionaries (once per change of the tools or the common words)"
  VERBATIM)

foreach(f ${QOLU_COMMON_WORD_FILES})
  get_filename_component(n ${f} NAME)
  list(APPEND QOLU_DICT_EMBED_ARGS common/${n} ${f})
endforeach()

qolu_embed(qolu_dicts PART_OF qolu_assets ${QOLU_DICT_EMBED_ARGS})
