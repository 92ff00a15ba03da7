// A run tree in a temporary folder as the build lays one out: bin/, the working directory while
// the tree lives, and Ombrix/ beside it, holding copies of the shipped assets or only an empty
// data/ for the files a test writes.
#pragma once

#include "test_files.h"

#include <filesystem>
#include <string>

class RunTree
{
  public:
    enum class Assets
    {
        Shipped,
        None,
    };

    explicit RunTree(Assets assets = Assets::Shipped);
    RunTree(const RunTree&) = delete;
    RunTree& operator=(const RunTree&) = delete;
    ~RunTree();

    std::filesystem::path Root() const { return folder.path; }
    std::filesystem::path BinDir() const { return folder.path / "bin"; }
    std::filesystem::path DataDir() const { return folder.path / "Ombrix" / "data"; }
    std::filesystem::path EffectFile() const { return folder.path / "Ombrix" / "shader006.fx"; }
    std::filesystem::path GlyphFile() const { return DataDir() / "fontdata.txt"; }
    std::filesystem::path CompileMessageFile() const { return BinDir() / "shader-error.txt"; }

    void WriteEffect(const std::string& source) const { WriteFile(EffectFile(), source); }
    void WriteGlyphFile(const std::string& contents) const { WriteFile(GlyphFile(), contents); }

  private:
    TempFolder folder{"ombrix-tree"};
    std::filesystem::path previousDir;
};
