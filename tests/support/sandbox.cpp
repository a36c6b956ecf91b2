/*
 * Gives each test its own folder under the system temp directory, created on construction and
 * deleted with all its contents on destruction. Files are written into it and read back whole as
 * text or bytes. corpusDir picks the corpus folder from the environment first and falls back to
 * the path built in at compile time.
 */
#include "tests/support/sandbox.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace vantrel::test {

Sandbox::Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a sandbox folder");
    }
    root_ = pattern;
}

Sandbox::~Sandbox() {
    // Every call takes an error_code, so a failure is swallowed instead of thrown from the
    // destructor.
    std::error_code ignored;
    // Tests may leave read-only files or folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    // The root itself may also have been made read-only, which would stop remove_all from deleting
    // its entries.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path Sandbox::write(std::string_view name, std::string_view bytes) const {
    const auto file = root_ / name;
    // trunc replaces any earlier content, and binary keeps bytes such as line endings unchanged.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::string Sandbox::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // istreambuf_iterator copies every byte, whitespace included; a file that cannot be opened
    // gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Sandbox::readBytes(const std::filesystem::path& file) {
    const std::string bytes = read(file);
    return {bytes.begin(), bytes.end()};
}

std::filesystem::path corpusDir() {
    const char* dir = std::getenv("VANTREL_CORPUS_DIR");
    // The environment variable wins over VANTREL_TEST_CORPUS_DIR.
    return dir ? std::filesystem::path(dir) : std::filesystem::path(VANTREL_TEST_CORPUS_DIR);
}

} // namespace vantrel::test
