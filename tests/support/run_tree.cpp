#include "run_tree.h"

RunTree::RunTree(Assets assets) : previousDir(std::filesystem::current_path())
{
    if (folder.path.empty())
    {
        return;
    }
    std::filesystem::create_directories(BinDir());
    std::filesystem::create_directories(DataDir());
    if (assets == Assets::Shipped)
    {
        const std::filesystem::path shipped = OMBRIX_ASSETS;
        std::filesystem::copy_file(shipped / "shader006.fx", EffectFile());
        std::filesystem::copy_file(shipped / "data" / "font.dds", DataDir() / "font.dds");
        std::filesystem::copy_file(shipped / "data" / "fontdata.txt", GlyphFile());
    }
    std::filesystem::current_path(BinDir());
}

RunTree::~RunTree()
{
    std::filesystem::current_path(previousDir);
}
