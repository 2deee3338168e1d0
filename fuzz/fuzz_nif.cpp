// Feeds arbitrary bytes to the scene-file reader. Any input must give a
// clean true or false, never a crash, a hang or an out-of-bounds access.
#include "engine/core/object/NiStream.h"
#include "fuzz/FuzzSceneFile.h"
#include "tests/engine/core/object/StreamFixtures.h"

#include <cstddef>
#include <cstdint>

namespace
{
bool Register()
{
    niftest::RegisterTestLoaders();
    // The names the seed files use.
    NiStream::RegisterLoader("NiObjectNET", niftest::TestNode::CreateObject);
    NiStream::RegisterLoader("FuzzController", niftest::TestController::CreateObject);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    static bool s_bRegistered = Register();
    (void)s_bRegistered;
    return FuzzSceneFile(pucData, uiSize);
}
