// A processor-time source on disk for the stand-in's PDH, rewritten between collections.
#pragma once

#include "pdh_test_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

class StatFile
{
  public:
    StatFile()
        : path(std::filesystem::temp_directory_path() /
               ("ombrix-stat-" + std::to_string(getpid()) + "-" + std::to_string(++made)))
    {
        standin::UseProcessorTimeSource(path.string());
    }
    ~StatFile()
    {
        standin::UseRealProcessorTimeSource();
        std::filesystem::remove(path);
    }
    StatFile(const StatFile&) = delete;
    StatFile& operator=(const StatFile&) = delete;

    void Write(const std::string& text)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    void Remove() { std::filesystem::remove(path); }

    const std::filesystem::path path;

  private:
    static inline int made = 0;
};
