#pragma once
// A Direct3D 9 renderer made on stand-in adapters a test configures; every
// renderer, device and Direct3D object is gone at the test's end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/system/NiDebugOutput.h"
#include "engine/render/NiDX9Renderer.h"
#include "sdk/d3d9/d3d9.h"
#include "tests/support/D3D9Check.h"

namespace vytest
{

// Collects the engine's debug output while it lives.
class DebugLog
{
public:
    DebugLog() : m_pfnOld(NiSetDebugOutputFunction(&Sink)) { Lines().clear(); }
    ~DebugLog() { NiSetDebugOutputFunction(m_pfnOld); }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> s_kLines;
        return s_kLines;
    }
    bool Contains(const std::string& kText) const
    {
        for (const std::string& kLine : Lines())
            if (kLine.find(kText) != std::string::npos)
                return true;
        return false;
    }

private:
    static void Sink(const char* pcText) { Lines().push_back(pcText); }
    NiDebugOutputFunction m_pfnOld;
};

class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override { NiDX9Renderer::ReleaseD3D9(); }
    void TearDown() override
    {
        m_spRenderer = nullptr;
        NiDX9Renderer::ReleaseD3D9();
        d3d9::test::ResetAdapters();
    }

    // A windowed renderer of that size on the adapters configured now.
    NiDX9Renderer* Make(uint32_t uiWidth = 64, uint32_t uiHeight = 32,
                        uint32_t uiFlags = NiDX9Renderer::USE_STENCIL)
    {
        m_spRenderer = NiDX9Renderer::Create(uiWidth, uiHeight, uiFlags, nullptr, nullptr);
        return m_spRenderer;
    }
    d3d9::IDirect3DDevice9* Device() const { return m_spRenderer->GetD3DDevice(); }

    D3D9LeakCheck m_kLeaks;
    DebugLog m_kLog;
    NiPointer<NiDX9Renderer> m_spRenderer;
};

} // namespace vytest
