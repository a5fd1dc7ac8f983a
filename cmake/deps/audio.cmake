# Audio capture over PulseAudio (PipeWire serves the same protocol) and the
# WAV tracks through libsndfile.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_link_libraries(velquin_lib PUBLIC PkgConfig::PULSE PkgConfig::SNDFILE)
