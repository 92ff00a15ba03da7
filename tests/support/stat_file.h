// A processor-time source on disk for the stand-in's PDH, rewritten between collections.
#pragma once

#include "pdh_test_hooks.h"
#include "test_files.h"

#include <filesystem>
#include <string>

class StatFile
{
  public:
    StatFile() { standin::UseProcessorTimeSource(path.string()); }
    ~StatFile() { standin::UseRealProcessorTimeSource(); }
    StatFile(const StatFile&) = delete;
    StatFile& operator=(const StatFile&) = delete;

    void Write(const std::string& text) const { WriteFile(path, text); }
    void Remove() const { std::filesystem::remove(path); }

  private:
    TempFolder folder{"ombrix-stat"};
    const std::filesystem::path path = folder.path / "stat";
};
