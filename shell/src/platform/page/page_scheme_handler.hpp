#pragma once

#include "asset_table.hpp"

#include <webkit2/webkit2.h>

namespace stowbench {

// Answers every request to the scheme from the asset table. The table must
// outlive the web context.
void registerPageScheme(WebKitWebContext* webContext, const char* scheme, const AssetTable& table);

}  // namespace stowbench
