#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/one_shot.hpp"

namespace shell {

/// A native open-file or save-file dialog with one file-type filter.
struct FileDialog {
    std::string title{};
    std::string filter_name{};
    std::vector<std::string> extensions{};  // without the dot, e.g. "json"
    std::string default_name{};             // save dialogs only; empty for none
};

/// The dialog's answer: the chosen file as an absolute path, or as a URL when it has no local
/// path; nullopt when the user dismissed the dialog.
using FileChoice = std::optional<std::string>;

/// Receives the one answer of a dialog; `wait` gives "CHANNEL_CLOSED" when none will come (the
/// window or the application went away first).
using DialogAnswer = OneShot<FileChoice>::Receiver;

}  // namespace shell
