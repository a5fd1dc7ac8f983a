# Background images and the frame tool's output: PNG through libpng, JPEG
# through libjpeg-turbo (Debian libpng-dev, libjpeg62-turbo-dev).
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(velquin_lib PUBLIC PkgConfig::PNG PkgConfig::JPEG)
