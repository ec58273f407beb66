# The Scan section's engine and readers, a part of the media tree (cmake/media.cmake): the OCR
# engine with its worker and its SIMD LSTM core, the language data, PDF.js, UTIF.js and pako's
# inflate build, with their licence texts. All of it comes from the pages' npm folder
# (cmake/page_libs.cmake) but Russian, whose data npm lacks: that is Debian's tesseract-ocr-rus
# (scripts/packages-ocr.txt), gzipped here. Scripts and texts are stored gzipped as name + ".z";
# the language files are gzip files by nature and keep their ".traineddata.gz" names.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QOLU_OCR_MODULES ${QOLU_PAGE_LIBS_DIR}/node_modules)
set(QOLU_OCR_OUT ${CMAKE_BINARY_DIR}/generated/media)

# Tesseract's names of the 32 languages of the word lists (ar bn de el en es fa fr gu he hi id it
# kn ko ml mr ne nl or pa pl pt ru si sv ta te th tr uk vi).
set(QOLU_OCR_LANGS ara ben deu ell eng spa fas fra guj heb hin ind ita kan kor mal mar nep nld ori
    pan pol por rus sin swe tam tel tha tur ukr vie)
set(QOLU_OCR_DEBIAN_LANGS rus)

# name in the media tree | file inside node_modules, or an absolute path
set(QOLU_OCR_TEXTS
  ocr/tesseract.min.js                      tesseract.js/dist/tesseract.min.js
  ocr/worker.min.js                         tesseract.js/dist/worker.min.js
  ocr/core/tesseract-core-simd-lstm.wasm.js tesseract.js-core/tesseract-core-simd-lstm.wasm.js
  ocr/tesseract-LICENSE.txt                 tesseract.js/LICENSE.md
  ocr/core/tesseract-core-LICENSE.txt       tesseract.js-core/LICENSE
  doc/pdf.min.js                            pdfjs-dist/build/pdf.min.js
  doc/pdf.worker.min.js                     pdfjs-dist/build/pdf.worker.min.js
  doc/UTIF.js                               utif/UTIF.js
  doc/pako_inflate.min.js                   pako/dist/pako_inflate.min.js
  doc/pdfjs-LICENSE.txt                     pdfjs-dist/LICENSE
  doc/utif-LICENSE.txt                      utif/LICENSE
  doc/pako-LICENSE.txt                      pako/LICENSE)

set(QOLU_OCR_ARGS "")
foreach(code ${QOLU_OCR_LANGS})
  if(code IN_LIST QOLU_OCR_DEBIAN_LANGS)
    file(GLOB found /usr/share/tesseract-ocr/*/tessdata/${code}.traineddata)
    if(NOT found)
      message(FATAL_ERROR "No ${code}.traineddata under /usr/share/tesseract-ocr: "
                          "install tesseract-ocr-${code} (scripts/setup.sh)")
    endif()
    list(SORT found)
    list(GET found -1 src)
    set(out ${QOLU_OCR_OUT}/ocr/lang/${code}.traineddata.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gzip_asset.py ${src} ${out}
      DEPENDS ${src} ${CMAKE_SOURCE_DIR}/tools/gzip_asset.py
      COMMENT "Compressing OCR language data ${code}"
      VERBATIM)
    list(APPEND QOLU_OCR_ARGS ocr/lang/${code}.traineddata.gz ${out})
    # Debian's statement of where the data comes from and its licence.
    set(copyright /usr/share/doc/tesseract-ocr-${code}/copyright)
    if(EXISTS ${copyright})
      list(APPEND QOLU_OCR_TEXTS ocr/lang/${code}-copyright.txt ${copyright})
    endif()
  else()
    # The LSTM-only data, matching the LSTM core.
    set(src ${QOLU_OCR_MODULES}/@tesseract.js-data/${code}/4.0.0_best_int/${code}.traineddata.gz)
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "${src} is missing: is @tesseract.js-data/${code} in tools/page-libs?")
    endif()
    list(APPEND QOLU_OCR_ARGS ocr/lang/${code}.traineddata.gz ${src})
  endif()
endforeach()

list(LENGTH QOLU_OCR_TEXTS n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET QOLU_OCR_TEXTS ${i} name)
  list(GET QOLU_OCR_TEXTS ${j} rel)
  if(IS_ABSOLUTE ${rel})
    set(src ${rel})
  else()
    set(src ${QOLU_OCR_MODULES}/${rel})
  endif()
  set(out ${QOLU_OCR_OUT}/${name}.z)
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gzip_asset.py ${src} ${out}
    DEPENDS ${src} ${CMAKE_SOURCE_DIR}/tools/gzip_asset.py
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND QOLU_OCR_ARGS ${name}.z ${out})
endforeach()
qolu_embed(qolu_media_ocr PART_OF qolu_media ${QOLU_OCR_ARGS})
