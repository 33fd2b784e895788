/*
 * Makes a uniquely named directory with mkdtemp and deletes its tree on destruction, dropping any
 * removal error so that a failed clean-up does not throw.
 */
#include "temporary_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace stowbench::test {

TemporaryFolder::TemporaryFolder() {
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "stowbench-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string holds the real name afterwards.
    if (mkdtemp(folderTemplate.data()) == nullptr) {
        throw std::runtime_error(std::string("cannot create a temporary folder: ") + std::strerror(errno));
    }
    path_ = folderTemplate;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace stowbench::test
