# The layers of the program: each folder is one static library that links only the layers below
# it. A layer compiles against an include root of its own that holds (as symbolic links) its own
# folder and the folders of the layers it links, nothing else, so a header of a higher layer is
# not found: an include against the layering fails to compile.
set(QOLU_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

# qolu_layer(<name> DIR <folder> [DEPS <layer>...] [EXCLUDE <regex>...] [LINK <target>...])
# Builds the library layer_<name> from <folder>/*.cpp (the platform shell of the other system
# left out).
function(qolu_layer name)
  cmake_parse_arguments(L "" "DIR" "DEPS;EXCLUDE;LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${L_DIR}/*.cpp)
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_win\\.cpp$")
  endif()
  foreach(re ${L_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${re}")
  endforeach()
  set(target layer_${name})
  add_library(${target} STATIC ${srcs})
  # What this layer may see: itself, the embedded data and everything its layers may see.
  set(dirs ${L_DIR} assets)
  set(deps "")
  foreach(d ${L_DEPS})
    get_property(below TARGET layer_${d} PROPERTY QOLU_LAYER_DIRS)
    list(APPEND dirs ${below})
    list(APPEND deps layer_${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set_property(TARGET ${target} PROPERTY QOLU_LAYER_DIRS ${dirs})
  set(root ${QOLU_LAYER_ROOTS}/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(d ${dirs})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${d} ${root}/${d} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
  target_link_libraries(${target} PUBLIC ${deps} ${L_LINK} qolu_json qolu_warnings)
endfunction()
