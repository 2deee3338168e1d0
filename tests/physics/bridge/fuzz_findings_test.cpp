// Files the fuzz target found faults with, kept as regressions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/object/NiStream.h"
#include "physics/bridge/NiPhysXSDKManager.h"

// A material description whose combine mode is none of the four: the load
// fails instead of keeping a value the enumeration cannot hold.
TEST(PhysicsFuzzFindings, CombineModeOutOfRange)
{
    NiPhysXLibraryStartup();
    std::ifstream kIn(std::string(VY_PHYSICS_FIXTURES) + "/combine-mode-out-of-range.nif",
                      std::ios::binary);
    ASSERT_TRUE(kIn);
    const std::string kBytes((std::istreambuf_iterator<char>(kIn)),
                             std::istreambuf_iterator<char>());
    NiStream kStream;
    EXPECT_FALSE(kStream.Load(kBytes.data(), kBytes.size()));
    EXPECT_NE(std::string(kStream.GetLastErrorMessage()).find("combine mode"), std::string::npos);
}
