/*
 * Describes a window and its web view in plain aggregate types and fills in one compile-time
 * instance; no code runs here. The text members are views that own nothing, so whatever they point
 * at must outlive the record, as string literals do. An empty optional records that no value was
 * given, which stays distinct from false or 0.
 */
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

// The kind says how to read the value: kMainWindow pairs appPath with the relative name
// "index.html".
struct PageAddress {
    enum class Kind { appPath, externalUrl };
    Kind kind;
    std::string_view value;
};

struct OverflowMargin {
    double width;
    double height;
};

enum class Theme { light, dark };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { standard, fluentOverlay };

// In braces a constant above 255 does not compile, because it would be narrowed.
struct Rgba {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha;
};

// No member has a default here. One left out of a designated initializer is still zeroed: a bool
// becomes false, a number 0, an optional empty. A member added here but not in kMainWindow can
// therefore compile unnoticed with that value.
struct WindowDefinition {
    std::string_view label;
    bool create;
    PageAddress url;
    std::optional<std::string_view> userAgent;
    bool dragDropEnabled;
    bool center;
    // x and y are separate optionals, so a position of 0 differs from no position, and one can be
    // set without the other.
    std::optional<double> x;
    std::optional<double> y;
    double width;
    double height;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    // Holds nothing, a bool or a margin. Testing the optional itself only tells whether something
    // is set: one that holds false still tests true.
    std::optional<std::variant<bool, OverflowMargin>> preventOverflow;
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
    std::string_view title;
    bool fullscreen;
    bool focus;
    bool focusable;
    bool transparent;
    bool maximized;
    bool visible;
    bool decorations;
    bool alwaysOnBottom;
    bool alwaysOnTop;
    bool visibleOnAllWorkspaces;
    bool contentProtected;
    bool skipTaskbar;
    std::optional<std::string_view> windowClassname;
    std::optional<Theme> theme;
    std::optional<std::string_view> additionalBrowserArgs;
    bool shadow;
    // The span refers to an array kept elsewhere, which must outlive the record; a list with no
    // entries is not the same as no list.
    std::optional<std::span<const std::string_view>> windowEffects;
    bool incognito;
    std::optional<std::string_view> parent;
    std::optional<std::string_view> proxyUrl;
    bool zoomHotkeysEnabled;
    bool browserExtensionsEnabled;
    bool useHttpsScheme;
    // Unset, on and off are three states, so read the value inside and not just whether there is
    // one.
    std::optional<bool> devtools;
    std::optional<Rgba> backgroundColor;
    std::optional<BackgroundThrottling> backgroundThrottling;
    bool javascriptDisabled;
    std::optional<std::string_view> dataDirectory;
    ScrollBarStyle scrollBarStyle;
};

// Being inline, this is one object shared by the sources that include the header, and being
// constexpr, its values can be used in compile-time checks.
inline constexpr WindowDefinition kMainWindow{
    .label = "main",
    .create = true,
    .url = {PageAddress::Kind::appPath, "index.html"},
    .userAgent = std::nullopt,
    .dragDropEnabled = false,
    .center = false,
    .x = std::nullopt,
    .y = std::nullopt,
    .width = 980,
    .height = 760,
    .minWidth = std::nullopt,
    .minHeight = std::nullopt,
    .maxWidth = std::nullopt,
    .maxHeight = std::nullopt,
    .preventOverflow = std::nullopt,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .title = "Stowbench UI",
    .fullscreen = false,
    .focus = true,
    .focusable = true,
    .transparent = false,
    .maximized = false,
    .visible = true,
    .decorations = true,
    .alwaysOnBottom = false,
    .alwaysOnTop = false,
    .visibleOnAllWorkspaces = false,
    .contentProtected = false,
    .skipTaskbar = false,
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
    .devtools = std::nullopt,
    .backgroundColor = std::nullopt,
    .backgroundThrottling = std::nullopt,
    .javascriptDisabled = false,
    .dataDirectory = std::nullopt,
    .scrollBarStyle = ScrollBarStyle::standard,
};

}  // namespace stowbench
