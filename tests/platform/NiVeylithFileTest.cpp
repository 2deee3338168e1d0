// The engine file hooks over the platform file system.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "tests/platform/LoaderFixture.h"

namespace
{

using EngineFileTest = LoaderFixture;

// The saved stream holds two top-level objects: a root named "Root" with the given number of child
// nodes, and one more bare node. Loading the bytes back therefore gives an object count of 2. The
// save buffer is freed with NiFree after it has been copied.
vytest::Bytes SceneBytes(uint32_t children)
{
    NiSceneGraphStartup();
    NiNodePtr root = new NiNode;
    root->SetName("Root");
    for (uint32_t i = 0; i < children; ++i)
        root->AttachChild(new NiNode, false);
    NiStream stream;
    stream.InsertObject(root);
    stream.InsertObject(new NiNode);
    char* buffer = nullptr;
    size_t size = 0;
    EXPECT_TRUE(stream.Save(buffer, size));
    vytest::Bytes bytes(buffer, buffer + size);
    NiFree(buffer);
    return bytes;
}

TEST_F(EngineFileTest, ASceneFileThatLivesOnlyInAnArchiveLoads)
{
    // 70000 / 8 gives 8750 child nodes.
    const vytest::Bytes scene = SceneBytes(70000 / 8); // larger than one 64 KB read
    // The archive entry is stored with backslashes, and the stream is expected to find it when it
    // asks with forward slashes.
    Put("Common.bra", vytest::BraWriter().AddDeflate("Common\\Scene\\a.nif", scene).Build());
    // Only the archive stays mounted, so the scene exists nowhere as a loose file.
    fs().RemoveAllMounts();
    fs().Mount((folder + "/Common.bra").c_str());

    NiStream stream;
    ASSERT_TRUE(stream.Load("Common/Scene/a.nif")) << stream.GetLastErrorMessage();
    EXPECT_EQ(stream.GetObjectCount(), 2u);

    // Through the loader as well, which hands the stream's object count.
    CFileManager& loader = SteppedLoader();
    // A zero size is declined, so a scene that fails to load is never parsed.
    struct Owner : CCallBackObjectBase
    {
        bool RequestBuffer(CFileRequest& record) override
        {
            size = record.size;
            return record.size != 0;
        }
        void Parse(CFileRequest&) override { parsed = true; }
        uint32_t size = 0;
        bool parsed = false;
    } owner;
    NiStream loaded;
    ASSERT_EQ(loader.RequestLoadWithParam("Scene/a.nif", &owner, &loaded, 0), 1);
    // Six rounds of stepping and pumping cover the request from queue to parse.
    for (int i = 0; i < 6; ++i)
    {
        loader.Access().Step();
        loader.Pump();
    }
    EXPECT_EQ(owner.size, 2u);
    EXPECT_TRUE(owner.parsed);
    EXPECT_EQ(loaded.GetObjectCount(), 2u);

    NiStream missing;
    EXPECT_FALSE(missing.Load("Common/Scene/none.nif"));
    // Opening a missing file fails with "Cannot open file.".
    EXPECT_STREQ(missing.GetLastErrorMessage(), "Cannot open file.");
}

// In mode 0 a scene is first loaded straight from disk under the override
// root; when that fails the stream records "Cannot open file." and the data
// path through the file system is tried.
TEST_F(EngineFileTest, ModeZeroLoadsScenesFromDiskFirst)
{
    const vytest::Bytes scene = SceneBytes(3);
    const std::string disk = vytest::MakeTempFolder("loader-override-scene");
    std::filesystem::create_directories(disk + "/Common/Scene");
    vytest::WriteFile(disk + "/Common/Scene/disk.nif", scene);
    Put("Common/Scene/data.nif", scene);
    struct Owner : CCallBackObjectBase
    {
        bool RequestBuffer(CFileRequest& record) override
        {
            size = record.size;
            return record.size != 0;
        }
        void Parse(CFileRequest&) override {}
        uint32_t size = 0;
    };
    struct Case
    {
        const char* name;
        uint32_t error;
    };
    // disk.nif exists only under the override root and loads with no error. data.nif exists only
    // in the mounted data, so the failed disk attempt leaves error 1, yet the scene still loads
    // and the size reported is 2.
    for (const Case& c : {Case{"Scene/disk.nif", 0}, Case{"Scene/data.nif", 1}})
    {
        CFileManager::Destroy();
        CFileManager* loader = CFileManager::Create();
        loader->SetupWithoutWorker(0, "");
        loader->SetOverrideRoot((disk + "/").c_str());
        Owner owner;
        NiStream stream;
        ASSERT_EQ(loader->RequestLoadWithParam(c.name, &owner, &stream, 0), 1);
        for (int i = 0; i < 8; ++i)
        {
            loader->Access().Step();
            loader->Pump();
        }
        EXPECT_EQ(owner.size, 2u) << c.name;
        EXPECT_EQ(stream.GetLastError(), c.error) << c.name;
        if (c.error)
        {
            EXPECT_STREQ(stream.GetLastErrorMessage(), "Cannot open file.");
        }
    }
}

TEST_F(EngineFileTest, SizesSeeksAndReadsStayInsideTheFile)
{
    const vytest::Bytes data = vytest::MakeTestData(5000);
    Put("Common.bra", vytest::BraWriter().AddDeflate("packed.dat", data).Build());
    Put("plain.dat", data);
    fs().Mount((folder + "/Common.bra").c_str());
    for (const char* name : {"packed.dat", "plain.dat"})
    {
        // The packed and the plain copy must behave the same for size, seek and read.
        std::unique_ptr<NiFile> file(NiFile::OpenFile(name, NiFile::READ_ONLY));
        ASSERT_TRUE(file && file->IsGood()) << name;
        EXPECT_EQ(file->GetFileSize(), 5000u) << name; // the unpacked size
        std::vector<uint8_t> buffer(8000, 0);
        file->Seek(100, NiFile::SEEK_START_ORIGIN);
        EXPECT_EQ(file->GetPosition(), 100u);
        file->Seek(50); // relative: the handle and the counter move
        EXPECT_EQ(file->GetPosition(), 150u);
        EXPECT_EQ(file->Read(buffer.data(), 10), 10u);
        EXPECT_EQ(0, std::memcmp(buffer.data(), data.data() + 150, 10)) << name;
        // Counting from the end, -20 on 5000 bytes puts the position at 4980.
        file->Seek(-20, NiFile::SEEK_END_ORIGIN);
        EXPECT_EQ(file->GetPosition(), 4980u);
        // Asking past the end reads what is left; a disk handle would call
        // a short read a file error.
        EXPECT_EQ(file->Read(buffer.data(), 8000), 20u) << name;
        // Once at the end, a further read returns 0.
        EXPECT_EQ(file->Read(buffer.data(), 8000), 0u) << name;
        EXPECT_EQ(file->Write(buffer.data(), 4), 0u); // read-only
        // The refused write leaves the position where it was.
        EXPECT_EQ(file->GetPosition(), 5000u);
    }
    EXPECT_TRUE(NiFile::Exists("packed.dat", NiFile::READ_ONLY));
    EXPECT_FALSE(NiFile::Exists("none.dat", NiFile::READ_ONLY));
    // Opening a missing file still returns an object, which reports not good and a size of 0.
    std::unique_ptr<NiFile> none(NiFile::OpenFile("none.dat", NiFile::READ_ONLY));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->IsGood());
    EXPECT_EQ(none->GetFileSize(), 0u);
}

TEST_F(EngineFileTest, WritesMakeDiskFilesAndRepeatedOpensUseTheCache)
{
    fs().SetCacheSizeSetting("64");
    Put("Common.bra", vytest::BraWriter().AddStored("tex.dds", vytest::MakeTestData(300)).Build());
    fs().Mount((folder + "/Common.bra").c_str());
    {
        std::unique_ptr<NiFile> out(
            NiFile::OpenFile((folder + "/written.dat").c_str(), NiFile::WRITE_ONLY));
        ASSERT_TRUE(out && out->IsGood());
        EXPECT_EQ(out->Write("abc", 3), 3u);
    }
    // The handle closed at the end of the scope above, so the 3 bytes are on disk.
    EXPECT_EQ(vytest::ReadFile(folder + "/written.dat").size(), 3u);

    const int32_t before = fs().GetCacheCount();
    // Two opens of the same archive entry must add only one cache entry.
    for (int i = 0; i < 2; ++i)
    {
        std::unique_ptr<NiFile> file(NiFile::OpenFile("tex.dds", NiFile::READ_ONLY));
        ASSERT_TRUE(file->IsGood());
    }
    EXPECT_EQ(fs().GetCacheCount(), before + 1); // read once, then served from the cache
}

} // namespace
