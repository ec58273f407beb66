# The pages' word look-up: the English lexicon made from Debian's WordNet data by
# tools/build_lex.py, with WordNet's licence beside it, embedded gzipped as "lex/en.tsv.z" and
# "lex/en-LICENSE.txt.z" in the page media.
#
# The tool keeps its results in one folder that all build trees share, until the tool or the
# installed wordnet-base changes (the data files are dependencies, so an upgrade re-runs it).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QOLU_LEX_DIR "${CMAKE_SOURCE_DIR}/build/lex" CACHE PATH
    "Lexicons built from Debian's WordNet data, shared by the build trees")
set(QOLU_LEX_TOOL ${CMAKE_SOURCE_DIR}/tools/build_lex.py ${CMAKE_SOURCE_DIR}/tools/gzip_asset.py)
set(QOLU_WORDNET_FILES "")
foreach(pos noun verb adj adv)
  foreach(f index.${pos} data.${pos} ${pos}.exc)
    if(NOT EXISTS /usr/share/wordnet/${f})
      message(FATAL_ERROR "/usr/share/wordnet/${f} not found: install wordnet-base (scripts/setup.sh does)")
    endif()
    list(APPEND QOLU_WORDNET_FILES /usr/share/wordnet/${f})
  endforeach()
endforeach()
set(QOLU_LEX_OUTPUTS ${QOLU_LEX_DIR}/en.tsv.z ${QOLU_LEX_DIR}/en-LICENSE.txt.z)
add_custom_command(OUTPUT ${QOLU_LEX_OUTPUTS}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/build_lex.py ${QOLU_LEX_DIR}
  DEPENDS ${QOLU_LEX_TOOL} ${QOLU_WORDNET_FILES}
  COMMENT "Building the English lexicon from WordNet (once per change of the tool or the data)"
  VERBATIM)

qolu_embed(qolu_media_lex PART_OF qolu_media
  lex/en.tsv.z ${QOLU_LEX_DIR}/en.tsv.z
  lex/en-LICENSE.txt.z ${QOLU_LEX_DIR}/en-LICENSE.txt.z)
