#pragma once

#include <filesystem>

/// Flushes that make a write, rename or exchange survive a crash of the process or the system.
namespace updater {

/// Flushes the file or directory open at `fd` to the storage device itself, not only to the
/// system's cache. Whether it succeeded.
[[nodiscard]] bool flush_to_device(int fd);

/// Flushes the entries of `directory`, making a create, rename or exchange in it durable.
/// Whether it succeeded; a failure changes nothing on disk.
[[nodiscard]] bool flush_directory(const std::filesystem::path& directory);

/// Flushes every file and directory of the tree at `root`, `root` last, to the device: what
/// another program (tar, cp) wrote there survives a crash of the system. Links are not followed;
/// a link, like every name, is made durable with its directory. Whether every flush succeeded;
/// a failure changes nothing on disk.
[[nodiscard]] bool flush_tree(const std::filesystem::path& root);

}  // namespace updater
