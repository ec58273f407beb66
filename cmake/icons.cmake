# The tray icons, drawn at build time by tools/make_tray_icons.py and embedded as "assets/qolu.ico"
# and "assets/qolu-off.ico", a part of qolu_assets (start-up copies them into the data folder),
# and the pages' icon "app-icon.png".
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QOLU_ICONS_OUT ${CMAKE_BINARY_DIR}/generated/icons)
add_custom_command(OUTPUT ${QOLU_ICONS_OUT}/qolu.ico ${QOLU_ICONS_OUT}/qolu-off.ico ${QOLU_ICONS_OUT}/app-icon.png
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_tray_icons.py ${QOLU_ICONS_OUT}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_tray_icons.py
  COMMENT "Drawing the tray icons"
  VERBATIM)
qolu_embed(qolu_icons PART_OF qolu_assets
  assets/qolu.ico ${QOLU_ICONS_OUT}/qolu.ico
  assets/qolu-off.ico ${QOLU_ICONS_OUT}/qolu-off.ico
  app-icon.png ${QOLU_ICONS_OUT}/app-icon.png)
