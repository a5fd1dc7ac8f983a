# Text drawing: FreeType (Debian libfreetype-dev) parses the carried font,
# which is assembled into the library from assets/ (see
# src/render/carried_font.cpp).
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(velquin_lib PUBLIC PkgConfig::FREETYPE)

set(VELQUIN_CARRIED_FONT_FILE ${CMAKE_SOURCE_DIR}/assets/InterVariable.ttf)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/render/carried_font.cpp PROPERTIES
  COMPILE_DEFINITIONS "VELQUIN_CARRIED_FONT=\"${VELQUIN_CARRIED_FONT_FILE}\""
  OBJECT_DEPENDS ${VELQUIN_CARRIED_FONT_FILE})
