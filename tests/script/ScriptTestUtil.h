#pragma once
// The script host over the real data loader: a fresh temporary folder (or an
// archive in it) mounted as the only file source, scripts written into it by
// data name as UTF-16 sources or compiled files, and what the host writes
// (the machine's output, the debugger output, the loader's reports)
// collected for the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "app/gamedata/FrameRate.h"
#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiSystem.h"
#include "platform/CFileManager.h"
#include "platform/NiVeylithFile.h"
#include "script/ScriptHost.h"
#include "script/vm/VsCode.h"
#include "script/vm/VsCompiler.h"
#include "tests/script/vm/VsTestUtil.h"
#include "tests/support/BraWriter.h"

namespace scripttest
{

// What the machine writes ("print", "ERROR :" reports).
inline std::string& Output()
{
    return vstest::Out();
}
inline void Capture(const char* pcText)
{
    vstest::Capture(pcText);
}
inline std::string& DebugText()
{
    static std::string s;
    return s;
}
inline void CaptureDebug(const char* pcText)
{
    DebugText() += pcText;
}
inline std::vector<std::string>& Reports()
{
    static std::vector<std::string> s;
    return s;
}
inline unsigned int CaptureReport(const char* pcText, const char*, void*)
{
    Reports().push_back(pcText);
    return 0;
}

inline vytest::Bytes Utf16(std::string_view kText)
{
    vytest::Bytes k;
    for (char c : kText)
    {
        k.push_back(static_cast<uint8_t>(c));
        k.push_back(0);
    }
    return k;
}

// The compiled-script file of a source.
inline vytest::Bytes Sx(std::string_view kText)
{
    std::u16string kSource(kText.begin(), kText.end());
    VsCompiler kCompiler;
    kCompiler.SetOutput([](const char*) {});
    VsCode kCode;
    EXPECT_TRUE(kCompiler.Compile(kSource, kCode, "sx"));
    const std::vector<uint8_t>& kBytes = kCode.Block()->code;
    vytest::Bytes k = {'V', 'S', '0', '0'};
    auto kWord = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            k.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    kWord(kCode.StartOffset());
    kWord(static_cast<uint32_t>(kBytes.size()));
    kWord(0);
    kWord(0);
    k.insert(k.end(), kBytes.begin(), kBytes.end());
    return k;
}

// The loader over a temporary folder, with the host's outputs captured.
class ScriptFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_kFolder =
            vytest::MakeTempFolder(std::string("script-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        Files().RemoveAllMounts();
        Files().DropUnusedCache();
        Files().Mount(m_kFolder.c_str());
        RegisterEngineFileHooks();
        m_pfnOldBox = NiMessageBoxHook;
        NiMessageBoxHook = &CaptureReport;
        CFileManager::Create()->Setup(1, "", 3, 0);
        Output().clear();
        DebugText().clear();
        Reports().clear();
        CScriptSystemBase::SetDebugOutput(&CaptureDebug);
        SetFrameRate(30);
    }
    void TearDown() override
    {
        CScriptSystemBase::SetDebugOutput(nullptr);
        CFileManager::Destroy();
        NiMessageBoxHook = m_pfnOldBox;
        Files().RemoveAllMounts();
        Files().DropUnusedCache();
        NiFile::SetFileCreateFunc(nullptr);
        NiFile::SetFileExistsFunc(nullptr);
        SetFrameRate(30);
        std::filesystem::remove_all(m_kFolder);
    }

    static vyFileSystem& Files() { return *vyGetPlatform().fileSystem; }

    // The file path of a data name: "$/" in the language folder, others
    // under "Common/".
    static std::string PathOf(const std::string& kName)
    {
        return kName.rfind("$/", 0) == 0 ? "JP/" + kName.substr(2) : "Common/" + kName;
    }
    void AddFile(const std::string& kName, const vytest::Bytes& kBytes)
    {
        const std::filesystem::path kFull = std::filesystem::path(m_kFolder) / PathOf(kName);
        std::filesystem::create_directories(kFull.parent_path());
        vytest::WriteFile(kFull.string(), kBytes);
    }
    void AddSource(const std::string& kName, std::string_view kText)
    {
        AddFile(kName + ".sol", Utf16(kText));
    }
    void AddCompiled(const std::string& kName, std::string_view kText)
    {
        AddFile(kName + ".sx", Sx(kText));
    }

    // Starts the host (without a start script unless asked) and collects the
    // machine's output from then on.
    static void StartHost(CScriptSystemBase& kHost, bool bStartScript = false)
    {
        kHost.Start(bStartScript);
        kHost.GetMachine().SetOutput(&Capture);
    }
    // Runs host updates, returning the output of each.
    static std::vector<std::string> Frames(CScriptSystemBase& kHost, int iCount)
    {
        std::vector<std::string> kOut;
        for (int i = 0; i < iCount; ++i)
        {
            Output().clear();
            kHost.Update();
            kOut.push_back(Output());
        }
        return kOut;
    }

    std::string m_kFolder;
    NiMessageBoxFunction m_pfnOldBox = nullptr;
};

} // namespace scripttest
