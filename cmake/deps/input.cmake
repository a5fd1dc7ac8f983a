# Input track over X11: the core protocol through xcb for polling the
# pointer, keys and windows, XInput 2 for the raw scroll events.
pkg_check_modules(VELQUIN_X11_INPUT REQUIRED IMPORTED_TARGET xcb xcb-xinput)
target_link_libraries(velquin_lib PUBLIC PkgConfig::VELQUIN_X11_INPUT)
