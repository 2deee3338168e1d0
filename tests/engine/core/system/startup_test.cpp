/*
 * These tests exercise engine start-up, library registration and system helpers. Each start-up
 * scenario runs inside EXPECT_EXIT in a fresh child process, calls registration and
 * NiEngineStartup in a set order, and checks the process-wide result. A failed check ends the
 * child with code 1, and success ends it with std::_Exit(0), which skips static destructors and
 * atexit handlers. StartA, StartB and StartMain append 1, 2 and 0 to the shared Order vector,
 * which records the order in which libraries were started. The plain tests at the end check
 * timing, the message box and assert hooks, and bounded formatting in the test process itself.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/system/NiEngineStartup.h"
#include "engine/core/system/NiFixedString.h"
#include "engine/core/system/NiStandardAllocator.h"
#include "engine/core/system/NiSystem.h"

namespace
{

// Start-up state is process-wide; each scenario runs in a fresh copy of the
// test program (threadsafe death tests re-run the binary) and reports
// success through its exit code.
class EngineStartupTest : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A function-local static exists on first use, whatever order static initialisation runs in, and
// every start-up hook in the child shares it.
std::vector<int>& Order()
{
    static std::vector<int> order;
    return order;
}
void StartA()
{
    Order().push_back(1);
}
void StartB()
{
    Order().push_back(2);
}
void StartMain()
{
    Order().push_back(0);
}
void Stop() {}

// std::_Exit ends the child at once with code 1, so no shutdown code can run after a failed check
// and turn it into a pass.
void Check(bool ok)
{
    if (!ok)
        std::_Exit(1);
}

TEST_F(EngineStartupTest, NullOptionsInstallAnEngineOwnedDefaultAllocator)
{
    // With null options the engine must build its own options, mark them m_bCreatedByEngine, and
    // install a NiStandardAllocator in the memory manager. A NiFixedString made after start-up has
    // a count of 2: its own handle and the table's.
    EXPECT_EXIT(
        {
            NiRegisterMainLibrary();
            NiEngineStartup(nullptr);
            NiEngineOptions* options = NiGetEngineOptions();
            Check(options && options->m_bCreatedByEngine);
            Check(dynamic_cast<NiStandardAllocator*>(options->m_pAllocator) != nullptr);
            Check(NiMemoryManager::GetMemoryManager()->GetAllocator() == options->m_pAllocator);
            Check(NiIsMainLibraryStarted() && NiIsEngineStarted());
            const NiTypeCodeTables& codes = NiGetTypeCodeTables();
            Check(codes.m_bWordsBuilt && codes.m_bBytesBuilt &&
                  codes.m_ausShiftedCodes[14] == 3584 && codes.m_aucCodes[7] == 7);
            NiFixedString s("after start-up");
            Check(s.GetRefCount() == 2);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Threads that make their first engine allocations at once, before start-up:
// one of them starts memory, and the others use the manager only once it is
// made (and seen to be made).
TEST_F(EngineStartupTest, ThreadsAllocatingBeforeStartUpShareOneStart)
{
    // The manager must not exist yet when the threads start, so the first NiAlloc calls are what
    // trigger memory start-up.
    EXPECT_EXIT(
        {
            Check(!NiMemoryManager::IsInitialized());
            constexpr int kThreads = 6;
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
            {
                threads.emplace_back(
                    [&ready]
                    {
                        ++ready;
                        // Each thread waits until all six have incremented ready, so their first
                        // allocations overlap as closely as possible.
                        while (ready.load() < kThreads)
                            std::this_thread::yield();
                        // Each thread makes 50 allocations of 24 to 73 bytes and frees each one at
                        // once.
                        for (int i = 0; i < 50; ++i)
                            NiFree(NiAlloc(size_t(24 + i)));
                    });
            }
            for (std::thread& thread : threads)
                thread.join();
            Check(NiMemoryManager::IsInitialized());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineStartupTest, MainLibraryAssignsAndClearsTheEngineNames)
{
    // The names do not exist before start-up. NiEngineStartup with a registered main library
    // assigns them, and NiMainLibraryShutdown clears them again.
    EXPECT_EXIT(
        {
            Check(!NiGetEngineNames().m_kRenderClick.Exists());
            NiRegisterMainLibrary();
            NiEngineStartup(nullptr);
            const NiEngineNames& names = NiGetEngineNames();
            Check(names.m_kRenderClick == "Render Click" &&
                  names.m_kRenderFrame == "Render Frame" && names.m_kRenderStep == "Render Step" &&
                  names.m_kRenderView == "Render View");
            Check(names.m_kDirShadow == "DirShadow" && names.m_kPointShadow == "PointShadow" &&
                  names.m_kSpotShadow == "SpotShadow" && names.m_kShadowCubeMap == "ShadowCubeMap");
            // Interned: a new handle of the same text is the same word.
            Check(NiFixedString("Render Step") == names.m_kRenderStep);
            NiMainLibraryShutdown();
            Check(!NiGetEngineNames().m_kShadowCubeMap.Exists());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineStartupTest, GivenOptionsKeepTheCallersAllocator)
{
    // The allocator is static so that it outlives everything in the child. Setting
    // m_bCreatedByEngine to true beforehand shows that start-up clears the flag itself for a
    // caller's allocator, and a non-null pool for 16 bytes shows that start-up initialised the
    // allocator.
    EXPECT_EXIT(
        {
            static NiStandardAllocator mine;
            NiEngineOptions options;
            options.m_pAllocator = &mine;
            options.m_bCreatedByEngine = true;
            NiEngineStartup(&options);
            Check(!options.m_bCreatedByEngine);
            Check(NiMemoryManager::GetMemoryManager()->GetAllocator() == &mine);
            Check(mine.GetPoolForSize(16) != nullptr); // initialised
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineStartupTest, LibrariesStartInRegistrationOrderOnce)
{
    // a1 and a2 share countA, so only a1 enters the table. The main library is passed true and is
    // not counted, which leaves a count of 2 for a1 and b. At start-up the main library runs first
    // (0), then the table in registration order (1, 2). A second run starts nothing again. After
    // the late RegisterLibrary, an explicit run starts only the new entry.
    EXPECT_EXIT(
        {
            static uint32_t countA = 0;
            static uint32_t countB = 0;
            static uint32_t countMain = 0;
            NiLibraryRegistration a1(countA, &StartA, &Stop);
            NiLibraryRegistration b(countB, &StartB, &Stop);
            NiLibraryRegistration a2(countA, &StartA, &Stop); // counted, not registered
            NiLibraryRegistration main(countMain, &StartMain, &Stop, true);
            Check(NiGetRegisteredLibraryCount() == 2);
            RunLibraryStartups(); // not started yet: nothing runs
            Check(Order().empty());
            NiEngineStartup(nullptr);
            Check((Order() == std::vector<int>{0, 1, 2}));
            RunLibraryStartups();
            Check(Order().size() == 3);
            // A library registering after start-up is started only by an
            // explicit run.
            RegisterLibrary(&StartA, &Stop);
            Check(Order().size() == 3);
            RunLibraryStartups();
            Check((Order() == std::vector<int>{0, 1, 2, 1}));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineStartupTest, NoMainLibraryStillStartsMemoryAndLibraries)
{
    // Without NiRegisterMainLibrary, start-up still creates the memory manager and runs the
    // registered library, but the main library is not marked started and Order holds no 0.
    EXPECT_EXIT(
        {
            RegisterLibrary(&StartB, &Stop);
            NiEngineStartup(nullptr);
            Check(NiMemoryManager::GetMemoryManager() != nullptr);
            Check(!NiIsMainLibraryStarted());
            Check((Order() == std::vector<int>{2}));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EngineStartupTest, TheTableRefusesASeventeenthLibrary)
{
    // RegisterLibrary reports success as a bool. Once NI_MAX_LIBRARIES entries are taken, the next
    // call returns false and the count stays at the limit.
    EXPECT_EXIT(
        {
            for (uint32_t i = 0; i < NI_MAX_LIBRARIES; ++i)
                Check(RegisterLibrary(&StartA, &Stop));
            Check(!RegisterLibrary(&StartB, &Stop));
            Check(NiGetRegisteredLibraryCount() == NI_MAX_LIBRARIES);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(EngineSystem, PerformanceSecondsStartAtZero)
{
    // The first reading must be under half a second, so the clock is expected to count from near
    // the process's first use of it.
    const float first = GetPerformanceSeconds();
    EXPECT_LT(first, 0.5f);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const float later = GetPerformanceSeconds();
    // After a 20 ms sleep at least 15 ms must have passed, with 5 s as an upper bound on the
    // difference.
    EXPECT_GE(later - first, 0.015f);
    EXPECT_LT(later - first, 5.0f);
}

unsigned int g_hookCalls = 0;
// The hook returns 7 so that its answer can be told apart from the default answer of 0 set below.
unsigned int CountingHook(const char*, const char*, void*)
{
    ++g_hookCalls;
    return 7;
}

TEST(EngineSystem, MessageAndAssertHooks)
{
    // With the default answer set to 0, the default box returns 0 and records its text and caption
    // for the checks that follow.
    NiSetDefaultMessageBoxAnswer(0);
    EXPECT_EQ(NiMessageBox("File Not Found!!\nx", "FileManager"), 0u);
    EXPECT_STREQ(NiGetLastMessageBoxText(), "File Not Found!!\nx");
    EXPECT_STREQ(NiGetLastMessageBoxCaption(), "FileManager");
    NiMessageBoxHook = &CountingHook;
    EXPECT_EQ(NiMessageBox("a", "b"), 7u);
    EXPECT_EQ(g_hookCalls, 1u);
    // NiMessageBoxHook is global, so it is put back; otherwise later calls in this process would
    // still reach CountingHook.
    NiMessageBoxHook = &NiDefaultMessageBox;
    // Retry and Ignore return false; the text names the condition.
    NiSetDefaultMessageBoxAnswer(NI_IDIGNORE);
    EXPECT_FALSE(NiAssertHandler("x > 0", "file.cpp", 12, "Func"));
    EXPECT_STREQ(NiGetLastMessageBoxCaption(), "Assert Failed");
    EXPECT_STREQ(NiGetLastMessageBoxText(),
                 "\nAssert Failed: x > 0\n\nFile: file.cpp\nLine: 12\nFunction: Func\n");
    EXPECT_EQ(NiGetLastMessageBoxStyle(), uintptr_t(NI_MB_ABORTRETRYIGNORE));
    // With Abort as the answer, the handler ends the process with code 1, and the assert text must
    // appear on standard error.
    NiSetDefaultMessageBoxAnswer(NI_IDABORT);
    EXPECT_EXIT(NiAssertHandler("y", "f", 1, "g"), ::testing::ExitedWithCode(1),
                "Assert Failed: y");
    NiSetDefaultMessageBoxAnswer(0);
}

TEST(EngineSystem, BoundedFormatting)
{
    char small[8];
    // An 8-byte buffer holds 7 characters and the terminator. NiSprintf returns the length when
    // the text fits and -1 when it does not.
    EXPECT_EQ(NiSprintf(small, sizeof(small), "%s", "1234567"), 7);
    EXPECT_EQ(NiSprintf(small, sizeof(small), "%s", "12345678"), -1);
    EXPECT_STREQ(small, "1234567");
    // NiStrcpy truncates to what fits and returns the number of characters copied, 7 here.
    EXPECT_EQ(NiStrcpy(small, sizeof(small), "abcdefghij"), 7u);
    EXPECT_STREQ(small, "abcdefg");
    NiStrcpy(small, sizeof(small), "ab");
    // NiStrcat appends only up to the buffer's capacity: "ab" plus "cdefghij" leaves "abcdefg".
    NiStrcat(small, sizeof(small), "cdefghij");
    EXPECT_STREQ(small, "abcdefg");
}

} // namespace

namespace
{

// Every Allocate call is refused with null, so the test can see how the object and plain
// allocation paths each report failure.
class RefusingAllocator : public NiStandardAllocator
{
public:
    void* Allocate(size_t&, size_t&, NiMemEventType, bool, const char*, int, const char*) override
    {
        return nullptr;
    }
};

struct SomeObject : NiMemObject
{
    int value;
};

TEST_F(EngineStartupTest, ObjectAllocationFailureThrowsBadAllocation)
{
    EXPECT_EXIT(
        {
            static RefusingAllocator refusing;
            NiEngineOptions options;
            options.m_pAllocator = &refusing;
            NiEngineStartup(&options);
            try
            {
                // If new does not throw, control falls through to the exit with code 1 below.
                delete new SomeObject;
            }
            catch (const std::bad_alloc& e)
            {
                Check(std::string(e.what()) == "bad allocation");
                // Only the object path throws; NiAlloc through the same refusing allocator returns
                // null.
                Check(NiAlloc(10) == nullptr); // the plain entry points report null
                std::_Exit(0);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace
{
// The template yields a distinct function for each N, so the array holds 200 different start-up
// pointers.
template <size_t N>
void NopStartup()
{
}

template <size_t... I>
constexpr auto NopStartups(std::index_sequence<I...>)
{
    // The pack expansion takes the address of NopStartup<0> through NopStartup<199>, giving one
    // array entry for each index.
    return std::array<NiLibraryFunction, sizeof...(I)>{&NopStartup<I>...};
}
} // namespace

TEST(EngineStartupDeathTest, AFullClassStartupListStopsWithAMessage)
{
    static constexpr auto s_apfnStartups = NopStartups(std::make_index_sequence<200>());
    // Adding 200 pairs must fill the main library's class start-up list, and the process must die
    // with the "class start-up list is full" message before the loop ends.
    EXPECT_DEATH(
        {
            for (NiLibraryFunction pfn : s_apfnStartups)
                NiAddMainLibraryClassStartup(pfn, pfn);
        },
        "class start-up list is full");
}
