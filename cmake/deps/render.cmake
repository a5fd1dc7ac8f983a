# The renderer's row-parallel pool runs on oneTBB (Debian libtbb-dev).
pkg_check_modules(TBB REQUIRED IMPORTED_TARGET tbb)
target_link_libraries(velquin_lib PUBLIC PkgConfig::TBB)
