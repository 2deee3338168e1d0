// The Direct3D 9 library's start-up and shut-down: each step once, the
// creators filed under their extensions only while started, and the hooks
// through which a renderer starts the shader system.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3D9Library.h"
#include "engine/shader/NiD3DProgramCreator.h"
#include "engine/shader/NiD3DShaderFactory.h"
#include "engine/shader/NiD3DShaderProgramFactory.h"

namespace
{
TEST(D3D9Library, StartsOnceAndStopsOnce)
{
    // Shut-down before start-up does nothing.
    NiD3D9LibraryShutdown();
    EXPECT_FALSE(NiIsD3D9LibraryStarted());

    NiD3D9LibraryStartup();
    NiD3DProgramCreator* pkHLSL = NiD3DShaderProgramFactory::GetProgramCreator("a.hlsl");
    NiD3D9LibraryStartup();
    ASSERT_TRUE(NiIsD3D9LibraryStarted());
    // The second start-up made nothing new: same creator, formats once each.
    EXPECT_EQ(NiD3DShaderProgramFactory::GetProgramCreator("a.hlsl"), pkHLSL);
    ASSERT_TRUE(pkHLSL);
    EXPECT_EQ(pkHLSL, NiD3DProgramCreator::GetHLSLCreator());
    EXPECT_TRUE(NiD3DShaderProgramFactory::GetProgramCreator("b.vsh"));
    EXPECT_EQ(NiD3DShaderProgramFactory::GetProgramCreator("b.vsh"),
              NiD3DShaderProgramFactory::GetProgramCreator("b.psh"));
    EXPECT_EQ(NiD3DShaderProgramFactory::GetProgramCreator("c.vso"),
              NiD3DShaderProgramFactory::GetProgramCreator("c.pso"));
    const std::vector<uint32_t>& kFormats = NiDX9Renderer::GetDisplayFormats();
    const std::vector<uint32_t> kExpected = {d3d9::D3DFMT_A8R8G8B8, d3d9::D3DFMT_X8R8G8B8,
                                             d3d9::D3DFMT_A1R5G5B5, d3d9::D3DFMT_X1R5G5B5,
                                             d3d9::D3DFMT_R5G6B5};
    EXPECT_EQ(kFormats, kExpected);
    EXPECT_TRUE(NiD3DShaderFactory::GetD3DFactory());
    EXPECT_TRUE(NiDX9Renderer::GetShaderHooks().m_pfnAttach);
    EXPECT_TRUE(NiDX9Renderer::GetShaderHooks().m_pfnDetach);

    NiD3D9LibraryShutdown();
    NiD3D9LibraryShutdown();
    EXPECT_FALSE(NiIsD3D9LibraryStarted());
    for (const char* pc : {"x.hlsl", "x.vsh", "x.pso"})
        EXPECT_EQ(NiD3DShaderProgramFactory::GetProgramCreator(pc), nullptr) << pc;
    EXPECT_FALSE(NiD3DShaderFactory::GetD3DFactory());
    EXPECT_TRUE(NiDX9Renderer::GetDisplayFormats().empty());
    EXPECT_FALSE(NiDX9Renderer::GetShaderHooks().m_pfnAttach);
}
} // namespace
