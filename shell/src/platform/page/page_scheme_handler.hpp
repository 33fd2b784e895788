#pragma once

#include "asset_table.hpp"
#include "held_answers.hpp"

#include <webkit2/webkit2.h>

#include <memory>

namespace stowbench {

// Answers every request to the scheme from the asset table, and the
// addresses of held answers from those the web context holds for its
// pages. The table must outlive the web context.
void registerPageScheme(WebKitWebContext* webContext, const char* scheme, const AssetTable& table);

// The answers held for the pages of `webContext`, which the page scheme
// serves (registerPageScheme made them).
[[nodiscard]] std::shared_ptr<HeldAnswers> heldAnswersOf(WebKitWebContext* webContext);

}  // namespace stowbench
