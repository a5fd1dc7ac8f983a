# Media analysis: Tesseract with Leptonica for the sensitive-text scan, PCRE2
# for its patterns. Recognition runs on one thread per scan (libgomp's
# omp_set_num_threads on the scanning thread).
pkg_check_modules(VQ_ANALYSIS REQUIRED IMPORTED_TARGET tesseract lept libpcre2-8)
target_link_libraries(velquin_lib PUBLIC PkgConfig::VQ_ANALYSIS gomp)
