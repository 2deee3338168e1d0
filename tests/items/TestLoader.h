#pragma once
// The real loader with its worker thread over a fresh temporary folder
// mounted as the only file source: tests put data files there by data name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiSystem.h"
#include "platform/CFileManager.h"
#include "platform/NiVeylithFile.h"
#include "tests/support/BraWriter.h"

class TestLoader
{
public:
    TestLoader()
    {
        m_kFolder =
            vytest::MakeTempFolder(std::string("items-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        Files().RemoveAllMounts();
        Files().Mount(m_kFolder.c_str());
        RegisterEngineFileHooks();
        NiSetDefaultMessageBoxAnswer(0);
        CFileManager::Create()->Setup(1, "", 3, 0);
    }
    ~TestLoader()
    {
        CFileManager::Destroy();
        Files().RemoveAllMounts();
        NiFile::SetFileCreateFunc(nullptr);
        NiFile::SetFileExistsFunc(nullptr);
        std::filesystem::remove_all(m_kFolder);
    }

    // A data file as the loader finds it: "$/..." in the language folder,
    // other names under "Common/", ".l" added to names without a dot.
    void AddFile(const std::string& kName, const vytest::Bytes& kBytes)
    {
        std::string kPath = kName.rfind("$/", 0) == 0 ? "JP/" + kName.substr(2) : "Common/" + kName;
        if (kPath.find('.') == std::string::npos)
            kPath += ".l";
        const std::filesystem::path kFull = std::filesystem::path(m_kFolder) / kPath;
        std::filesystem::create_directories(kFull.parent_path());
        vytest::WriteFile(kFull.string(), kBytes);
    }

    // Pumps until every request is done, missing files included.
    void Settle()
    {
        CFileManager* pkLoader = CFileManager::GetInstance();
        const auto kGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (FreeRecords() < CFileAccess::kRecordCount &&
               std::chrono::steady_clock::now() < kGiveUp)
        {
            pkLoader->Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    static uint32_t FreeRecords()
    {
        CFileAccess& kAccess = CFileManager::GetInstance()->Access();
        kAccess.Lock();
        const uint32_t uiFree = kAccess.FreeCount();
        kAccess.Unlock();
        return uiFree;
    }
    static vyFileSystem& Files() { return *vyGetPlatform().fileSystem; }

    std::string m_kFolder;
};
