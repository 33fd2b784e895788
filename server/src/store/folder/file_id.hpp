#pragma once

#include <sys/types.h>

namespace stowbench {

// What identifies a file across renames: tells our own files from others'.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

}  // namespace stowbench
