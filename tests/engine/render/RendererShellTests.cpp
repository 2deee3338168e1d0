/*
 * Checks the link between a Direct3D 9 renderer and the shaders registered with it, using a test
 * device whose reference count shows who is holding it. The fixture creates the device before each
 * test and releases its own reference afterwards. The single test takes shaders through
 * initialisation, registration, purge, destruction, and an attempt to link after the renderer is
 * gone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/NiD3DShaderInterface.h"
#include "engine/render/NiDX9Renderer.h"
#include "sdk/d3d9/d3d9.h"
#include "tests/support/D3D9Check.h"

namespace
{

// Records what the renderer asks of it.
class RecordingShader : public NiD3DShaderInterface
{
public:
    explicit RecordingShader(std::vector<const char*>* pkCalls) : m_pkCalls(pkCalls) {}
    void DestroyRendererData() override
    {
        m_pkCalls->push_back("destroy");
        // Clearing the base class's flag here is what makes IsInitialized read false after
        // PurgeAllD3DShaders.
        m_bInitialized = false;
    }

private:
    std::vector<const char*>* m_pkCalls;
};

class RendererShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pkDevice = vytest::CreateTestDevice();
        ASSERT_NE(m_pkDevice, nullptr);
    }
    void TearDown() override
    {
        if (m_pkDevice)
            m_pkDevice->Release();
    }

    vytest::D3D9LeakCheck m_kLeaks;
    d3d9::IDirect3DDevice9* m_pkDevice = nullptr;
};

} // namespace

TEST_F(RendererShellTest, ShadersLinkTheDeviceAndTheListIsPurged)
{
    auto* pkRenderer = new NiDX9Renderer(m_pkDevice);
    EXPECT_EQ(NiDX9Renderer::GetRenderer(), pkRenderer);
    // The count is 2: the fixture's own reference plus one taken by the new renderer.
    EXPECT_EQ(d3d9::test::RefCount(m_pkDevice), 2u);
    EXPECT_EQ(pkRenderer->GetDeviceCaps().PixelShaderVersion, d3d9::D3DPS_VERSION(3, 0));

    std::vector<const char*> kCalls;
    NiPointer<RecordingShader> spA = new RecordingShader(&kCalls);
    NiPointer<RecordingShader> spB = new RecordingShader(&kCalls);
    ASSERT_TRUE(spA->Initialize());
    EXPECT_TRUE(spA->IsInitialized());
    EXPECT_EQ(spA->GetD3DRenderer(), pkRenderer);
    EXPECT_EQ(d3d9::test::RefCount(m_pkDevice), 3u); // the linked shader holds the device
    spB->SetD3DRenderer(pkRenderer);
    pkRenderer->RegisterD3DShader(spA);
    pkRenderer->RegisterD3DShader(spB);
    pkRenderer->RegisterD3DShader(spA); // once only, now at the head
    ASSERT_EQ(pkRenderer->GetRegisteredD3DShaders().size(), 2u);
    EXPECT_EQ(pkRenderer->GetRegisteredD3DShaders()[0], spA.data());

    pkRenderer->PurgeAllD3DShaders();
    EXPECT_TRUE(pkRenderer->GetRegisteredD3DShaders().empty());
    // There is one "destroy" per listed shader. The duplicate registration of spA does not lead to
    // a third call.
    EXPECT_EQ(kCalls.size(), 2u);
    EXPECT_FALSE(spA->IsInitialized());
    EXPECT_EQ(spA->GetD3DRenderer(), nullptr);
    EXPECT_EQ(spB->GetD3DDevice(), nullptr);
    // After the purge the shaders no longer hold the device, so only the fixture's and the
    // renderer's references remain.
    EXPECT_EQ(d3d9::test::RefCount(m_pkDevice), 2u);

    // A listed shader that goes away leaves the list.
    spA->SetD3DRenderer(pkRenderer);
    pkRenderer->RegisterD3DShader(spA);
    // Dropping the last pointer destroys spA, and the renderer's list must lose it too or it would
    // keep a pointer to a freed shader.
    spA = nullptr;
    EXPECT_TRUE(pkRenderer->GetRegisteredD3DShaders().empty());

    delete pkRenderer;
    EXPECT_EQ(NiDX9Renderer::GetRenderer(), nullptr);
    // Only the fixture's reference is left for TearDown to release.
    EXPECT_EQ(d3d9::test::RefCount(m_pkDevice), 1u);
    EXPECT_FALSE(spB->Initialize()); // no renderer to link
}
