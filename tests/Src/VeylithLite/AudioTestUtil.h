#pragma once
// Shared set-up of the sound tests: a temporary folder mounted on the
// platform file system, and files written into it.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Src/VeylithLite/vyFileSystem.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/BraWriter.h"

class AudioFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vyFileSystem::Get())
            own = std::make_unique<vyFileSystem>();
        folder =
            vytest::MakeTempFolder(std::string("audio-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs = vyFileSystem::Get();
        mount = fs->Mount(folder.c_str());
    }
    void TearDown() override
    {
        for (const std::string& m : extraMounts)
            fs->Unmount(m.c_str());
        fs->Unmount(folder.c_str());
    }

    // Writes a file into the mounted folder; returns its data name.
    std::string Put(const std::string& name, const vytest::Bytes& bytes)
    {
        vytest::WriteFile(folder + "/" + name, bytes);
        return name;
    }
    // Mounts an archive written into the folder.
    void MountArchive(const std::string& name, const vytest::Bytes& archive)
    {
        const std::string path = folder + "/" + name;
        vytest::WriteFile(path, archive);
        fs->Mount(path.c_str());
        extraMounts.push_back(path);
    }

    std::unique_ptr<vyFileSystem> own;
    vyFileSystem* fs = nullptr;
    vyFilePath* mount = nullptr;
    std::string folder;
    std::vector<std::string> extraMounts;
};
