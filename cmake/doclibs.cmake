# The document converter's libraries, compiled from Debian's sources (scripts/doclibs.sh fetches
# them into a folder shared by the build trees): pugixml for the XML parts, minizip for the zip
# containers (over the zlib both builds already link). Static in both builds.
set(QOLU_DOCLIBS_DIR "${CMAKE_SOURCE_DIR}/build/thirdparty/doclibs" CACHE PATH
    "Folder holding pugixml/ and minizip/ (filled by scripts/doclibs.sh)")
if(NOT EXISTS ${QOLU_DOCLIBS_DIR}/pugixml/pugixml.cpp OR NOT EXISTS ${QOLU_DOCLIBS_DIR}/minizip/zip.c)
  message(FATAL_ERROR "${QOLU_DOCLIBS_DIR} is incomplete: run scripts/doclibs.sh "
                      "(scripts/setup.sh does)")
endif()

add_library(qolu_pugixml STATIC ${QOLU_DOCLIBS_DIR}/pugixml/pugixml.cpp)
target_include_directories(qolu_pugixml SYSTEM PUBLIC ${QOLU_DOCLIBS_DIR}/pugixml)
# No XPath: the converter walks the trees itself.
target_compile_definitions(qolu_pugixml PUBLIC PUGIXML_NO_XPATH)
set_target_properties(qolu_pugixml PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Reading and writing only: no encryption (an encrypted entry is refused, never decrypted) and
# the file functions are the converter's own (wide paths on Windows).
add_library(qolu_minizip STATIC ${QOLU_DOCLIBS_DIR}/minizip/ioapi.c
            ${QOLU_DOCLIBS_DIR}/minizip/zip.c ${QOLU_DOCLIBS_DIR}/minizip/unzip.c)
target_include_directories(qolu_minizip SYSTEM PUBLIC ${QOLU_DOCLIBS_DIR}/minizip)
target_compile_definitions(qolu_minizip PUBLIC NOCRYPT NOUNCRYPT)
target_compile_options(qolu_minizip PRIVATE -w)
target_link_libraries(qolu_minizip PUBLIC ZLIB::ZLIB)
set_target_properties(qolu_minizip PROPERTIES POSITION_INDEPENDENT_CODE ON)
