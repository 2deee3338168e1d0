/*
 * Exercises the three file-loader callbacks and the forest build thread against a forest that only
 * records what it is asked. The forest pointer travels in each request's userWord. The forest-text
 * loader gives the forest a zero-terminated copy of the file and sets its load state. The
 * scene-stream loaders accept any non-empty file. The thread procedure turns the forest's build
 * result, or a thrown bad_alloc, into a return value of 1 or 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "world/forest/Forest.h"
#include "world/trees/SpeedTreeLoaders.h"
#include "world/trees/TreeLog.h"

namespace
{

// A forest that records what the loaders and the thread ask of it.
class RecordingForest : public CForest
{
public:
    bool ParseForestText(const char* pcText, uint32_t uiSize) override
    {
        m_kText.assign(pcText, uiSize);
        // Reads one byte past the reported size, so it only works if the loader's buffer holds
        // uiSize + 1 bytes; the first test relies on that.
        m_bTerminated = pcText[uiSize] == '\0';
        return m_bReadResult;
    }
    bool Build() override
    {
        if (m_bThrow)
            throw std::bad_alloc();
        return m_bBuildResult;
    }
    void SetLoadState(int32_t iState) override { m_iLoadState = iState; }

    std::string m_kText;
    bool m_bTerminated = false;
    bool m_bReadResult = true;
    bool m_bBuildResult = true;
    bool m_bThrow = false;
    // Starts at 1 so that reading 2 afterwards proves the loader set the state itself.
    int32_t m_iLoadState = 1;
};

// The loaders find their forest through userWord, so a request built without a forest carries 0
// there.
CFileRequest Request(uint32_t uiSize, CForest* pkForest = nullptr)
{
    CFileRequest kRequest{};
    kRequest.size = uiSize;
    kRequest.userWord = reinterpret_cast<uintptr_t>(pkForest);
    return kRequest;
}

TEST(SpeedTreeLoaders, ForestTextGetsAZeroAfterItsLastByte)
{
    RecordingForest kForest;
    CSTFLoader kLoader;
    CFileRequest kRequest = Request(10, &kForest);
    ASSERT_TRUE(kLoader.GetCallback()->RequestBuffer(kRequest));
    ASSERT_EQ(kRequest.buffer, kLoader.GetText());
    std::memcpy(kRequest.buffer, "0123456789", 10);
    // The zero is in place as soon as the buffer is handed out, before Parse runs: ten text bytes
    // plus the terminator at index 10.
    EXPECT_EQ(kLoader.GetText()[10], '\0');
    kLoader.GetCallback()->Parse(kRequest);
    EXPECT_EQ(kForest.m_kText, "0123456789");
    EXPECT_TRUE(kForest.m_bTerminated);
    EXPECT_EQ(kForest.m_iLoadState, 2);

    // A second load replaces the text (the first is freed: no leak under
    // the address checker); the reader's answer is passed back.
    CFileRequest kSecond = Request(3, &kForest);
    // SupplyText and ParseForest are the same steps that the callback's RequestBuffer and Parse
    // take, called directly.
    ASSERT_TRUE(kLoader.SupplyText(kSecond));
    std::memcpy(kSecond.buffer, "abc", 3);
    kForest.m_bReadResult = false;
    EXPECT_FALSE(kLoader.ParseForest(kSecond));
    EXPECT_EQ(kForest.m_kText, "abc");
    EXPECT_EQ(kForest.m_iLoadState, 2);

    // An empty file is declined, which cancels it.
    CFileRequest kEmpty = Request(0, &kForest);
    EXPECT_FALSE(kLoader.SupplyText(kEmpty));
    // A declined request is left with no buffer.
    EXPECT_EQ(kEmpty.buffer, nullptr);
}

TEST(SpeedTreeLoaders, StreamLoadersAcceptAnyFileThatHeldObjects)
{
    CSPTLoader kTrees;
    CNiTextureLoader kTextures;
    for (CCallBackObjectBase* pkCallback : {kTrees.GetCallback(), kTextures.GetCallback()})
    {
        CFileRequest kFull = Request(2);
        CFileRequest kNone = Request(0);
        // A non-empty file is accepted without a buffer from the callback, so the 2-byte request
        // keeps a null buffer.
        EXPECT_TRUE(pkCallback->RequestBuffer(kFull));
        EXPECT_EQ(kFull.buffer, nullptr);
        EXPECT_FALSE(pkCallback->RequestBuffer(kNone));
        pkCallback->Parse(kFull);
    }
    // Parsing a request that has no bytes adds nothing to the texture stream.
    EXPECT_EQ(kTextures.GetStream().GetObjectCount(), 0u);
}

TEST(SpeedTreeLoaders, TheBuildThreadAnswersOneOrZeroAndKeepsItsFailures)
{
    RecordingForest kForest;
    CSpeedTreeThread kProcedure(&kForest);
    // ThreadProcedure ignores its argument here: a successful Build gives 1 and a failed one gives
    // 0.
    EXPECT_EQ(kProcedure.ThreadProcedure(nullptr), 1u);
    kForest.m_bBuildResult = false;
    EXPECT_EQ(kProcedure.ThreadProcedure(nullptr), 0u);

    // Running out of memory on the real thread ends the procedure with 0
    // and a log; it never leaves the thread.
    kForest.m_bThrow = true;
    size_t uiLogs = GetTreeLogCount();
    // Running on a real thread shows that the bad_alloc from Build is caught inside the procedure,
    // which returns 0 and adds exactly one log line.
    NiThread* pkThread = NiThread::Create(&kProcedure);
    ASSERT_NE(pkThread, nullptr);
    pkThread->Resume();
    ASSERT_TRUE(pkThread->WaitForCompletion());
    EXPECT_EQ(pkThread->GetReturnValue(), 0u);
    delete pkThread;
    EXPECT_EQ(GetTreeLogCount(), uiLogs + 1);
    EXPECT_NE(GetLastTreeLog().find("out of memory"), std::string::npos);
}

} // namespace
