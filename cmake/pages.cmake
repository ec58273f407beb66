# The pages under assets/web/, embedded by their path below that folder as a part of
# qolu_assets. Text-like files are gzipped at build time and stored as name + ".z"; files that
# are compressed by nature are stored as they are (tools/gzip_asset.py makes the ".z" files).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QOLU_PAGES_SRC ${CMAKE_SOURCE_DIR}/assets/web)
set(QOLU_PAGES_OUT ${CMAKE_BINARY_DIR}/generated/pages)
# Kinds that gzip would only make larger; matched on the lower-cased extension.
set(QOLU_PAGES_STORED_RAW .png .webp .ico .woff2 .woff .gz .bin .jpg .jpeg .gif .zip)

file(GLOB_RECURSE QOLU_PAGE_FILES CONFIGURE_DEPENDS ${QOLU_PAGES_SRC}/*)
set(QOLU_PAGE_EMBED_ARGS "")
foreach(f ${QOLU_PAGE_FILES})
  file(RELATIVE_PATH rel ${QOLU_PAGES_SRC} ${f})
  get_filename_component(ext ${f} LAST_EXT)
  string(TOLOWER "${ext}" ext)
  if(ext IN_LIST QOLU_PAGES_STORED_RAW)
    list(APPEND QOLU_PAGE_EMBED_ARGS ${rel} ${f})
  else()
    set(out ${QOLU_PAGES_OUT}/${rel}.z)
    add_custom_command(OUTPUT ${out}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gzip_asset.py ${f} ${out}
      DEPENDS ${f} ${CMAKE_SOURCE_DIR}/tools/gzip_asset.py
      COMMENT "Compressing page file ${rel}"
      VERBATIM)
    list(APPEND QOLU_PAGE_EMBED_ARGS ${rel}.z ${out})
  endif()
endforeach()
if(QOLU_PAGE_EMBED_ARGS)
  qolu_embed(qolu_pages PART_OF qolu_assets ${QOLU_PAGE_EMBED_ARGS})
endif()
