#pragma once
// The window's question where a download goes: the desktop's save dialog
// (the portal's where the desktop routes dialogs through one), the stored
// file's name offered in the user's download folder.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace stowbench {

// Called once on the main thread: the chosen path, or nothing when the user
// closed the dialog without saving.
using SaveAnswer = std::function<void(std::optional<std::filesystem::path>)>;

void askWhereToSave(GtkWindow* window, const std::string& suggestedName, SaveAnswer answer);

}  // namespace stowbench
