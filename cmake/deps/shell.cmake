# The page's files are carried Brotli-compressed and unpacked per request.
pkg_check_modules(VQ_BROTLI_DEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(velquin_lib PUBLIC PkgConfig::VQ_BROTLI_DEC)
