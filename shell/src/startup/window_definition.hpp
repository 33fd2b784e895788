#pragma once
// The one window of the program and its web view, as a single constant
// record, read by platform/run_platform.cpp and platform/window/main_window.cpp. The designated initializer of
// kMainWindow must follow the declaration order, so the compiler keeps the two in step.

#include "page_address.hpp"

#include <optional>
#include <string_view>

namespace stowbench {

struct WindowDefinition {
    bool create;
    PageAddress url;  // where the web view starts: pageStartUrl
    std::string_view title;
    double width;
    double height;
    bool center;
    bool resizable;
    bool closable;
    bool decorations;
    bool focus;
    bool focusable;
    bool visible;
    bool maximized;
    bool fullscreen;
    bool alwaysOnTop;
    bool alwaysOnBottom;
    bool visibleOnAllWorkspaces;
    bool skipTaskbar;
    std::optional<std::string_view> userAgent;
    std::optional<bool> devtools;
    bool javascriptDisabled;
};

inline constexpr WindowDefinition kMainWindow{
    .create = true,
    .url = {PageAddress::Kind::AppPath, "index.html"},
    .title = "Stowbench UI",
    .width = 980,
    .height = 760,
    .center = false,
    .resizable = true,
    .closable = true,
    .decorations = true,
    .focus = true,
    .focusable = true,
    .visible = true,
    .maximized = false,
    .fullscreen = false,
    .alwaysOnTop = false,
    .alwaysOnBottom = false,
    .visibleOnAllWorkspaces = false,
    .skipTaskbar = false,
    .userAgent = std::nullopt,
    .devtools = std::nullopt,
    .javascriptDisabled = false,
};

}  // namespace stowbench
