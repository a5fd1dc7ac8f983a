# Media analysis: Tesseract with Leptonica for the sensitive-text scan, PCRE2
# for its patterns. libgomp (which Tesseract uses) is named so that the scan
# can keep recognition on its own thread.
pkg_check_modules(VQ_ANALYSIS REQUIRED IMPORTED_TARGET tesseract lept libpcre2-8)
target_link_libraries(velquin_lib PUBLIC PkgConfig::VQ_ANALYSIS gomp)
