// The main of the test binaries whose code compiles effects. It starts the shader compiler's
// helper as the program's entry does, while the process has one thread: a helper forked once the
// display and GL have started theirs would be a copy of locks that those threads may hold (the
// address sanitizer's allocator among them), and could wait on one of them forever.
#include "d3dx10_effect_compiler.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    standin::StartShaderCompiler();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
