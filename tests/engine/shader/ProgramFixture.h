/*
 * Builds a fresh shader-capable Direct3D 9 renderer before each test and takes it down afterwards
 * in reverse order. It also collects shader factory error messages in a static list that is
 * cleared at each SetUp. Tests can write files into a per-test temporary folder, which is created
 * on first use and removed in TearDown.
 */
#pragma once
// A Direct3D 9 renderer on the stand-in with the shader system started, the
// program factory and the three standard creators registered, and the
// shader factory's error messages collected. Everything is gone at the end.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/shader/NiShaderFactory.h"
#include "engine/render/NiD3DRenderStateCache.h"
#include "engine/render/NiDX9Renderer.h"
#include "engine/shader/NiD3DProgramCreator.h"
#include "engine/shader/NiD3DShaderFactory.h"
#include "engine/shader/NiD3DShaderProgram.h"
#include "engine/shader/NiD3DShaderProgramFactory.h"
#include "engine/shader/NiD3DShaderSystem.h"
#include "sdk/d3d9/d3d9.h"
#include "sdk/win32/win32_base.h"
#include "tests/engine/render/RendererFixture.h"
#include "tests/support/D3D9Check.h"

namespace vytest
{

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Releases any Direct3D object left by an earlier test before the factory and renderer are
        // built again.
        NiDX9Renderer::ReleaseD3D9();
        // The error list is static and outlives each test, so it has to be emptied here.
        Errors().clear();
        NiD3DShaderFactory::Create();
        NiShaderFactory::SetErrorCallback(&CollectError);
        m_spRenderer = NiDX9Renderer::Create(64, 32, NiDX9Renderer::USE_STENCIL, nullptr, nullptr);
        ASSERT_NE(m_spRenderer, nullptr);
        // The shader system is started with the renderer, so it can only run after Create has
        // succeeded.
        NiD3DShaderSystem::Startup(m_spRenderer);
        NiD3DProgramCreator::StartupStandardCreators();
    }
    void TearDown() override
    {
        // Shuts things down in the reverse of the SetUp order: creators, then the shader system,
        // then the renderer, then D3D9, then the factory.
        NiD3DProgramCreator::ShutdownStandardCreators();
        NiD3DShaderSystem::Shutdown();
        m_spRenderer = nullptr;
        NiDX9Renderer::ReleaseD3D9();
        NiD3DShaderFactory::Destroy();
        win32::test::ClearFailures();
        std::error_code kError;
        if (!m_kTempDir.empty())
            std::filesystem::remove_all(m_kTempDir, kError);
    }

    static std::vector<std::string>& Errors()
    {
        static std::vector<std::string> s_kErrors;
        return s_kErrors;
    }
    static uint32_t CollectError(const char* pcMessage, uint32_t, uint32_t)
    {
        // The message is copied into a std::string, so the caller's buffer need not outlive the
        // call.
        Errors().push_back(pcMessage);
        return 0;
    }
    static bool HasError(const std::string& kText)
    {
        for (const std::string& kLine : Errors())
            if (kLine.find(kText) != std::string::npos)
                return true;
        return false;
    }

    d3d9::IDirect3DDevice9* Device() const { return m_spRenderer->GetD3DDevice(); }
    NiD3DShaderConstantShadow* ConstantShadow() const
    {
        return m_spRenderer->GetRenderState()->GetShaderConstantShadow();
    }

    // A fresh folder under the system's temporary folder (removed at the end).
    const std::filesystem::path& TempDir()
    {
        if (m_kTempDir.empty())
        {
            // The name joins the process id and the test name, so parallel processes and different
            // tests get separate folders.
            m_kTempDir = std::filesystem::temp_directory_path() /
                         ("vy_programs_" + std::to_string(::getpid()) + "_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
            // Clears anything left by an earlier run with the same pid and test name before the
            // folder is recreated.
            std::filesystem::remove_all(m_kTempDir);
            std::filesystem::create_directories(m_kTempDir);
        }
        return m_kTempDir;
    }
    std::string WriteFile(const std::string& kRelative, const std::string& kBytes)
    {
        const std::filesystem::path kPath = TempDir() / kRelative;
        // Creates any subfolders named in kRelative. The stream is a temporary, so the file is
        // flushed and closed before the path is returned.
        std::filesystem::create_directories(kPath.parent_path());
        std::ofstream(kPath, std::ios::binary) << kBytes;
        return kPath.string();
    }

    // Declared first, so it is constructed before the renderer and destroyed after all the other
    // members.
    D3D9LeakCheck m_kLeaks;
    NiPointer<NiDX9Renderer> m_spRenderer;
    std::filesystem::path m_kTempDir;
};

} // namespace vytest
