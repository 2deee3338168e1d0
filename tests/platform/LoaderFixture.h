/*
 * Each test's SetUp removes every mount, mounts a folder named after the test, installs the engine
 * file hooks and sets the default message-box answer to 0. TearDown destroys the loader, drops the
 * mounts and clears the NiFile create and exists hooks, so no loader, mount or hook carries into
 * the next test. Put writes files under that folder and creates their parent directories.
 * SteppedLoader and ThreadedLoader both obtain their loader through CFileManager::Create and
 * differ only in how it is set up.
 */
#pragma once
// A loader over a fresh temporary folder mounted as the only source of the
// platform file system, with the engine file hooks installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vyPlatform.h"
#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiSystem.h"
#include "platform/CFileManager.h"
#include "platform/NiVeylithFile.h"
#include "tests/support/BraWriter.h"

class LoaderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder =
            vytest::MakeTempFolder(std::string("loader-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs().RemoveAllMounts();
        fs().Mount(folder.c_str());
        RegisterEngineFileHooks();
        NiSetDefaultMessageBoxAnswer(0);
    }
    void TearDown() override
    {
        CFileManager::Destroy();
        fs().RemoveAllMounts();
        NiFile::SetFileCreateFunc(nullptr);
        NiFile::SetFileExistsFunc(nullptr);
    }

    static vyFileSystem& fs() { return *vyGetPlatform().fileSystem; }

    std::string Put(const std::string& name, const vytest::Bytes& bytes)
    {
        // The name is relative to the mounted folder, so "Common/a.l" is what the loader's data
        // path for "a" reaches.
        const std::string path = folder + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        vytest::WriteFile(path, bytes);
        return path;
    }

    // A loader whose worker the test steps by hand.
    CFileManager& SteppedLoader()
    {
        CFileManager* manager = CFileManager::Create();
        manager->SetupWithoutWorker(1, "");
        return *manager;
    }
    CFileManager& ThreadedLoader()
    {
        CFileManager* manager = CFileManager::Create();
        manager->Setup(1, "", 3, 0);
        return *manager;
    }

    std::string folder;
};
