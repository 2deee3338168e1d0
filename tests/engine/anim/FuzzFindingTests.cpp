// Files the fuzz target found faults with, kept as regressions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/anim/NiAnimationLibrary.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiSceneGraphStartup.h"

// A blend interpolator whose slot count runs past the file: the load fails
// and the interpolator is released without reading past the slots it holds.
TEST(AnimFuzzFindings, BlendSlotsPastTheFile)
{
    NiSceneGraphStartup();
    NiAnimationLibraryStartup();
    std::ifstream kIn(std::string(VY_ANIM_FIXTURES) + "/blend-slots-past-the-file.nif",
                      std::ios::binary);
    ASSERT_TRUE(kIn);
    const std::string kBytes((std::istreambuf_iterator<char>(kIn)),
                             std::istreambuf_iterator<char>());
    NiStream kStream;
    EXPECT_FALSE(kStream.Load(kBytes.data(), kBytes.size()));
}
