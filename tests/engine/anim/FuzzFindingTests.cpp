// Files the fuzz target found faults with, kept as regressions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/anim/NiAnimationLibrary.h"
#include "engine/anim/NiMultiTargetTransformController.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiSceneGraphStartup.h"

namespace
{
// The bytes of a fixture file (empty when it cannot be read), with the
// animation classes registered for loading it.
std::string Fixture(const char* pcName)
{
    NiSceneGraphStartup();
    NiAnimationLibraryStartup();
    std::ifstream kIn(std::string(VY_ANIM_FIXTURES) + "/" + pcName, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(kIn)), std::istreambuf_iterator<char>());
}
} // namespace

// A blend interpolator whose slot count runs past the file: the load fails
// and the interpolator is released without reading past the slots it holds.
TEST(AnimFuzzFindings, BlendSlotsPastTheFile)
{
    const std::string kBytes = Fixture("blend-slots-past-the-file.nif");
    ASSERT_FALSE(kBytes.empty());
    NiStream kStream;
    EXPECT_FALSE(kStream.Load(kBytes.data(), kBytes.size()));
}

// A multi-target controller whose only target is a node that nothing but the
// load list keeps: once the stream lets go of it, the controller's slot is
// empty and an update touches nothing freed.
TEST(AnimFuzzFindings, MultiTargetTargetFreedWithTheLoadList)
{
    const std::string kBytes = Fixture("multitarget-target-freed.nif");
    ASSERT_FALSE(kBytes.empty());
    NiStream kStream;
    ASSERT_TRUE(kStream.Load(kBytes.data(), kBytes.size())) << kStream.GetLastErrorMessage();
    bool bFound = false;
    for (unsigned int i = 0; i < kStream.GetObjectCount(); i++)
    {
        auto* pkCtlr = NiDynamicCast(NiMultiTargetTransformController, kStream.GetObjectAt(i));
        if (!pkCtlr)
            continue;
        bFound = true;
        for (unsigned short j = 0; j < pkCtlr->GetNumInterps(); j++)
            EXPECT_EQ(pkCtlr->GetInterpolatorTarget(j), nullptr) << j;
        pkCtlr->Update(0.5f);
        pkCtlr->ResetTimeExtrema();
    }
    EXPECT_TRUE(bFound);
}
