# qolu_embed(<target> <name> <file> [<name> <file> ...])
# Builds a static library that carries the files through an assembler .incbin and a generated
# name table, so neither compiler has to digest giant C arrays.
function(qolu_embed target)
  set(args ${ARGN})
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
  file(GENERATE OUTPUT ${cpp} CONTENT "#include \"assets/assets.h\"\n#include <cstring>\n${decls}
namespace assets {
namespace {
struct Row { const char* name; const unsigned char* begin; const unsigned char* end; };
const Row rows[] = {
${rows}};
}
std::string_view find(std::string_view name) {
  for (const Row& r : rows)
    if (name == r.name) return {reinterpret_cast<const char*>(r.begin), size_t(r.end - r.begin)};
  return {};
}
}
")
  add_library(${target} STATIC ${asm} ${cpp})
  # The assembler must re-run when an embedded file changes.
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${deps}")
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()
