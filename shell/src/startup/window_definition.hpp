#pragma once
// The one window of the program and its web view, as a single constant
// record. The designated initializer of kMainWindow must follow the
// declaration order, so the compiler keeps the two in step.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace stowbench {

struct PageAddress {
    enum class Kind { AppPath, ExternalUrl };
    Kind kind;
    std::string_view value;
};

struct OverflowMargin {
    double width;
    double height;
};

enum class Theme { Light, Dark };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Standard, FluentOverlay };

struct Rgba {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha;
};

struct WindowDefinition {
    // Read by the platform layer (platform/gtk_platform.cpp, platform/main_window.cpp).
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

    // Kept for completeness: nothing reads these. Each value is what the
    // platform does anyway, or has no counterpart here.
    std::string_view label;
    bool dragDropEnabled;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    std::optional<std::variant<bool, OverflowMargin>> preventOverflow;
    bool maximizable;
    bool minimizable;
    bool transparent;
    bool contentProtected;
    std::optional<std::string_view> windowClassname;
    std::optional<Theme> theme;
    std::optional<std::string_view> additionalBrowserArgs;
    bool shadow;
    std::optional<std::span<const std::string_view>> windowEffects;
    bool incognito;
    std::optional<std::string_view> parent;
    std::optional<std::string_view> proxyUrl;
    bool zoomHotkeysEnabled;
    bool browserExtensionsEnabled;
    bool useHttpsScheme;
    std::optional<Rgba> backgroundColor;
    std::optional<BackgroundThrottling> backgroundThrottling;
    std::optional<std::string_view> dataDirectory;
    ScrollBarStyle scrollBarStyle;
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

    .label = "main",
    .dragDropEnabled = false,
    .x = std::nullopt,
    .y = std::nullopt,
    .minWidth = std::nullopt,
    .minHeight = std::nullopt,
    .maxWidth = std::nullopt,
    .maxHeight = std::nullopt,
    .preventOverflow = std::nullopt,
    .maximizable = true,
    .minimizable = true,
    .transparent = false,
    .contentProtected = false,
    .windowClassname = std::nullopt,
    .theme = std::nullopt,
    .additionalBrowserArgs = std::nullopt,
    .shadow = true,
    .windowEffects = std::nullopt,
    .incognito = false,
    .parent = std::nullopt,
    .proxyUrl = std::nullopt,
    .zoomHotkeysEnabled = false,
    .browserExtensionsEnabled = false,
    .useHttpsScheme = false,
    .backgroundColor = std::nullopt,
    .backgroundThrottling = std::nullopt,
    .dataDirectory = std::nullopt,
    .scrollBarStyle = ScrollBarStyle::Standard,
};

}  // namespace stowbench
