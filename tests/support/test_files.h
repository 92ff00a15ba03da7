// Files that tests write and read back whole, and a fresh folder to hold them.
#pragma once

#include <filesystem>
#include <string>

// The file's bytes; a file that cannot be read fails the test.
std::string ReadFile(const std::filesystem::path& path);
// Replaces the file's bytes; a file that cannot be written fails the test.
void WriteFile(const std::filesystem::path& path, const std::string& contents);

// A folder of its own under the temporary folder, removed with what it holds.
class TempFolder
{
  public:
    explicit TempFolder(const std::string& prefix = "ombrix-test");
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    // Writes the file at `name` within the folder; its path.
    std::string Write(const std::string& name, const std::string& bytes) const;

    std::filesystem::path path; // empty when no folder could be made
};
