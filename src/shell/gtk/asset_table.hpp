// The page's files carried by the program, generated at build time from the
// page's Vite build (see cmake/program.cmake).
#pragma once

#include <span>

#include "shell/page_assets.hpp"

namespace velquin::shell {

std::span<const PageAsset> page_asset_table();

}  // namespace velquin::shell
