# The desktop program `velquin`: a GTK 3 window with a WebKitGTK 4.1 view
# that shows the page from ui/, built here from its sources.
#
# 1. npm ci in ui/ when node_modules is missing or the lock file changed.
# 2. The page's Vite build, into the build folder (ui-dist/), redone when a
#    page source changes.
# 3. velquin-make-page-assets turns that build into the compressed asset
#    table that the program carries.
pkg_check_modules(VQ_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11)
pkg_check_modules(VQ_BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
find_program(VQ_NPM npm REQUIRED)

set(VQ_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(VQ_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(VQ_UI_STAMP ${CMAKE_BINARY_DIR}/ui-package-lock.installed)

add_custom_target(velquin_ui_deps
  COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/npm_ci.sh ${VQ_UI_DIR} ${VQ_UI_STAMP}
  BYPRODUCTS ${VQ_UI_STAMP}
  COMMENT "Checking the page's npm packages"
  VERBATIM)

file(GLOB_RECURSE VQ_UI_SOURCES CONFIGURE_DEPENDS
  ${VQ_UI_DIR}/src/* ${VQ_UI_DIR}/public/*)
list(APPEND VQ_UI_SOURCES
  ${VQ_UI_DIR}/index.html ${VQ_UI_DIR}/package.json ${VQ_UI_DIR}/package-lock.json
  ${VQ_UI_DIR}/vite.config.ts ${VQ_UI_DIR}/tsconfig.json ${VQ_UI_DIR}/eslint.config.js ${CMAKE_SOURCE_DIR}/assets/InterVariable.ttf)

add_custom_command(
  OUTPUT ${VQ_UI_DIST}/.vite/manifest.json
  COMMAND ${VQ_NPM} run --silent build -- --outDir ${VQ_UI_DIST} --emptyOutDir --logLevel warn
  WORKING_DIRECTORY ${VQ_UI_DIR}
  DEPENDS ${VQ_UI_SOURCES} ${VQ_UI_STAMP}
  COMMENT "Building the page (type check, lint and Vite)"
  VERBATIM)

add_executable(velquin-make-page-assets
  ${CMAKE_SOURCE_DIR}/tools/make_page_assets.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/page_assets.cpp)
target_include_directories(velquin-make-page-assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(velquin-make-page-assets PRIVATE velquin_json velquin_base
  PkgConfig::VQ_BROTLI_ENC PkgConfig::VQ_BROTLI_DEC)

set(VQ_PAGE_SOURCE ${CMAKE_BINARY_DIR}/generated/page_assets.cpp)
set(VQ_PAGE_BLOB ${CMAKE_BINARY_DIR}/generated/page_assets.bin)
add_custom_command(
  OUTPUT ${VQ_PAGE_SOURCE} ${VQ_PAGE_BLOB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND velquin-make-page-assets ${VQ_UI_DIST} ${VQ_PAGE_SOURCE} ${VQ_PAGE_BLOB}
  DEPENDS velquin-make-page-assets ${VQ_UI_DIST}/.vite/manifest.json
  COMMENT "Packing the page into the asset table"
  VERBATIM)
set_source_files_properties(${VQ_PAGE_SOURCE} PROPERTIES OBJECT_DEPENDS ${VQ_PAGE_BLOB})

file(GLOB VQ_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp)
add_executable(velquin ${CMAKE_SOURCE_DIR}/src/app/main.cpp ${VQ_GTK_SOURCES} ${VQ_PAGE_SOURCE})
# The program's start makes the X11 hot keys the shell hands to the commands.
target_link_libraries(velquin PRIVATE velquin_shell velquin_platform_x11 velquin_base PkgConfig::VQ_GTK)
if(VELQUIN_WERROR)
  target_compile_options(velquin PRIVATE -Werror)
endif()
set_target_properties(velquin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
