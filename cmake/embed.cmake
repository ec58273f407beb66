# qolu_embed(<target> [PART_OF <parent> | LOOKUP <function>] <name> <file> [<name> <file> ...])
# Builds a static library that carries the files through an assembler .incbin and a generated
# name table, so neither compiler has to digest giant C arrays. A file may be the OUTPUT of an
# add_custom_command in the same directory: the assembler step waits for it and re-runs when
# it changes.
#
# Without PART_OF the library defines assets::find. With PART_OF the library is a part of the
# parent embed library: it is linked into the parent, and the parent's assets::find also finds
# the part's files, so a program links only the parent. With LOOKUP the library is a tree of its
# own whose look-up is assets::<function> (the big page media that only the programs carry).
# The embedded data's header folder, the one include root every layer shares.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/layers/embed)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/assets ${CMAKE_BINARY_DIR}/layers/embed/assets SYMBOLIC)

function(qolu_embed target)
  set(args ${ARGN})
  set(parent "")
  set(own_lookup "")
  if(args)
    list(GET args 0 first)
    if(first STREQUAL "PART_OF")
      list(GET args 1 parent)
      list(REMOVE_AT args 0 1)
    elseif(first STREQUAL "LOOKUP")
      list(GET args 1 own_lookup)
      list(REMOVE_AT args 0 1)
    endif()
  endif()
  set(asm "${CMAKE_BINARY_DIR}/generated/${target}.S")
  set(cpp "${CMAKE_BINARY_DIR}/generated/${target}_index.cpp")
  set(asm_text "#if defined(_WIN32)\n  .section .rdata,\"dr\"\n#else\n  .section .rodata\n#endif\n")
  set(decls "")
  set(rows "")
  set(deps "")
  set(i 0)
  list(LENGTH args n)
  while(i LESS n)
    list(GET args ${i} name)
    math(EXPR j "${i} + 1")
    list(GET args ${j} file)
    string(MAKE_C_IDENTIFIER "qolu_asset_${name}" sym)
    string(APPEND asm_text "  .global ${sym}\n  .global ${sym}_end\n  .balign 16\n${sym}:\n  .incbin \"${file}\"\n${sym}_end:\n  .byte 0\n")
    string(APPEND decls "extern \"C\" const unsigned char ${sym}[];\nextern \"C\" const unsigned char ${sym}_end[];\n")
    string(APPEND rows "    {\"${name}\", ${sym}, ${sym}_end},\n")
    list(APPEND deps ${file})
    math(EXPR i "${i} + 2")
  endwhile()
  string(APPEND asm_text "#if !defined(_WIN32)\n  .section .note.GNU-stack,\"\",@progbits\n#endif\n")
  file(GENERATE OUTPUT ${asm} CONTENT "${asm_text}")
  if(parent)
    string(MAKE_C_IDENTIFIER "${target}" part)
    set(lookup "std::string_view find_${part}(std::string_view name)")
  elseif(own_lookup)
    set(lookup "std::string_view ${own_lookup}(std::string_view name)")
  else()
    set(lookup "std::string_view find(std::string_view name)")
  endif()
  # The embedded files are listed as sources (never compiled) so that files made by a custom
  # command of this directory are made before the assembler needs them.
  add_library(${target} STATIC ${asm} ${cpp} ${deps})
  set_source_files_properties(${deps} PROPERTIES HEADER_FILE_ONLY TRUE)
  # The assembler must re-run when an embedded file changes.
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${deps}")
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/layers/embed)
  if(parent)
    target_link_libraries(${parent} PUBLIC ${target})
    set_property(TARGET ${parent} APPEND PROPERTY QOLU_EMBED_PARTS ${part})
  endif()
  # The name table is written at the end of the directory, when all parts of it are known.
  set_source_files_properties(${cpp} PROPERTIES GENERATED TRUE)
  set_target_properties(${target} PROPERTIES QOLU_EMBED_INDEX "${cpp}" QOLU_EMBED_DECLS "${decls}"
                        QOLU_EMBED_ROWS "${rows}" QOLU_EMBED_LOOKUP "${lookup}")
  # A deferred call reads its arguments when it runs; EVAL puts the target's name in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _qolu_embed_index ${target})")
endfunction()

function(_qolu_embed_index target)
  foreach(p INDEX DECLS ROWS LOOKUP)
    get_property(${p} TARGET ${target} PROPERTY QOLU_EMBED_${p})
  endforeach()
  get_property(parts TARGET ${target} PROPERTY QOLU_EMBED_PARTS)
  set(part_decls "")
  set(part_calls "")
  foreach(p ${parts})
    string(APPEND part_decls "std::string_view find_${p}(std::string_view name);\n")
    string(APPEND part_calls "  if (std::string_view v = find_${p}(name); !v.empty()) return v;\n")
  endforeach()
  file(GENERATE OUTPUT ${INDEX} CONTENT "#include \"assets/assets.h\"\n#include <cstring>\n${DECLS}
namespace assets {
${part_decls}namespace {
struct Row { const char* name; const unsigned char* begin; const unsigned char* end; };
const Row rows[] = {
${ROWS}    {nullptr, nullptr, nullptr}};
}
${LOOKUP} {
  for (const Row& r : rows)
    if (r.name && name == r.name) return {reinterpret_cast<const char*>(r.begin), size_t(r.end - r.begin)};
${part_calls}  return {};
}
}
")
endfunction()
