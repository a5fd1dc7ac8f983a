# Screen capture over X11: the core protocol through xcb, MIT-SHM for frames,
# XFixes for the cursor image, RandR for displays, Composite for the content
# of a window that something else covers.
pkg_check_modules(VELQUIN_X11_CAPTURE REQUIRED IMPORTED_TARGET
  xcb xcb-shm xcb-xfixes xcb-randr xcb-composite)
target_link_libraries(velquin_lib PUBLIC PkgConfig::VELQUIN_X11_CAPTURE)
