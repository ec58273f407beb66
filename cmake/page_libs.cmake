# Libraries of the pages that come from npm (tools/page-libs/package.json, pinned by its lock
# file): installed once into a folder that all build trees share, then copied into the asset
# tree under "lib/", gzipped like the pages themselves. The Scan section's engine, language data
# and document readers come from the same folder into the media tree (cmake/ocr.cmake).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QOLU_PAGE_LIBS_DIR "${CMAKE_SOURCE_DIR}/build/npm" CACHE PATH
    "npm packages of the pages, shared by the build trees")
set(QOLU_PAGE_LIBS_SRC ${CMAKE_SOURCE_DIR}/tools/page-libs)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${QOLU_PAGE_LIBS_SRC}/package.json ${QOLU_PAGE_LIBS_SRC}/package-lock.json)

# name in the asset tree | file inside node_modules
set(QOLU_PAGE_LIBS
  lib/qrcode.js qrcode-generator/dist/qrcode.js)

# npm ci again only when the lock file differs from the one the folder was installed from.
file(READ ${QOLU_PAGE_LIBS_SRC}/package-lock.json want_lock)
set(have_lock "")
if(EXISTS ${QOLU_PAGE_LIBS_DIR}/package-lock.json)
  file(READ ${QOLU_PAGE_LIBS_DIR}/package-lock.json have_lock)
endif()
if(NOT want_lock STREQUAL have_lock OR NOT EXISTS ${QOLU_PAGE_LIBS_DIR}/node_modules)
  find_program(QOLU_NPM npm REQUIRED)
  file(MAKE_DIRECTORY ${QOLU_PAGE_LIBS_DIR})
  file(COPY ${QOLU_PAGE_LIBS_SRC}/package.json ${QOLU_PAGE_LIBS_SRC}/package-lock.json
       DESTINATION ${QOLU_PAGE_LIBS_DIR})
  message(STATUS "Installing the pages' npm packages into ${QOLU_PAGE_LIBS_DIR}")
  # No optional packages: PDF.js names a native canvas module for Node that the pages never use.
  execute_process(COMMAND ${QOLU_NPM} ci --no-audit --no-fund --ignore-scripts --omit=optional
                  WORKING_DIRECTORY ${QOLU_PAGE_LIBS_DIR} RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    file(REMOVE ${QOLU_PAGE_LIBS_DIR}/package-lock.json)
    message(FATAL_ERROR "npm ci of tools/page-libs failed")
  endif()
endif()

set(QOLU_PAGE_LIB_ARGS "")
list(LENGTH QOLU_PAGE_LIBS n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET QOLU_PAGE_LIBS ${i} name)
  list(GET QOLU_PAGE_LIBS ${j} rel)
  set(src ${QOLU_PAGE_LIBS_DIR}/node_modules/${rel})
  set(out ${CMAKE_BINARY_DIR}/generated/pages/${name}.z)
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gzip_asset.py ${src} ${out}
    DEPENDS ${src} ${CMAKE_SOURCE_DIR}/tools/gzip_asset.py
    COMMENT "Compressing page library ${name}"
    VERBATIM)
  list(APPEND QOLU_PAGE_LIB_ARGS ${name}.z ${out})
endforeach()
qolu_embed(qolu_page_libs PART_OF qolu_assets ${QOLU_PAGE_LIB_ARGS})
