# Handing files to the desktop: the X11 clipboard through xcb, the file
# manager through GIO (D-Bus and default applications).
pkg_check_modules(VQ_DESKTOP REQUIRED IMPORTED_TARGET xcb gio-2.0)
target_link_libraries(velquin_lib PUBLIC PkgConfig::VQ_DESKTOP)
