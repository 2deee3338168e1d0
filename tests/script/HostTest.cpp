/*
 * Exercises the script host on its own: finding and compiling scripts, includes, archive mounts,
 * the per-frame scheduler, Wait timing, native argument checks, StartScript, ScriptEnd and group
 * namespaces. Each test makes a fresh host with the folder "$/Script/" and feeds it files through
 * the fixture's store (AddSource, AddCompiled, AddFile). It starts the host with StartHost, loads
 * a script and reads what each frame printed through Frames. Reports and DebugText collect what
 * the loader says when a script cannot be found or built.
 */
#include "script/ScriptHost.h"

#include <gtest/gtest.h>

#include "script/ScriptBinder.h"
#include "tests/script/ScriptTestUtil.h"

namespace
{
using scripttest::DebugText;
using scripttest::Output;
using scripttest::Reports;

class HostTest : public scripttest::ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        m_pkHost = std::make_unique<CScriptSystem>();
        // Later loads take bare names and look them up under this folder; "missing" is reported as
        // Script/missing.sol.
        m_pkHost->SetScriptFolder("$/Script/");
    }
    void TearDown() override
    {
        m_pkHost.reset();
        ScriptFixture::TearDown();
    }
    std::unique_ptr<CScriptSystem> m_pkHost;
};

TEST_F(HostTest, TheCompiledFormIsPreferredAndTheSourceStandsInWhenItCannotServe)
{
    struct Case
    {
        const char* pcName;
        bool bSource;
        int iCompiled; // 0 none, 1 good, 2 empty, 3 corrupt
        const char* pcOutput;
    };
    // A good compiled form wins over the source ("sx"). An empty or corrupt compiled file, or none
    // at all, falls back to the source ("sol").
    const Case kCases[] = {
        {"both", true, 1, "sx"},
        {"sourceOnly", true, 0, "sol"},
        {"compiledOnly", false, 1, "sx"},
        {"emptyCompiled", true, 2, "sol"},
        {"corruptCompiled", true, 3, "sol"},
    };
    StartHost(*m_pkHost);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pcName);
        const std::string kName = std::string("$/Script/") + c.pcName;
        if (c.bSource)
            AddSource(kName, "print(\"sol\");");
        if (c.iCompiled == 1)
            AddCompiled(kName, "print(\"sx\");");
        else if (c.iCompiled == 2)
            AddFile(kName + ".sx", {});
        else if (c.iCompiled == 3)
            AddFile(kName + ".sx", {'V', 'S', '0', '0', 9, 9, 9});
        Reports().clear();
        ASSERT_TRUE(m_pkHost->LoadScript(c.pcName)) << m_pkHost->GetLastError();
        EXPECT_EQ(m_pkHost->GetState(), SCRIPT_HOST_RUNNING);
        // Frames returns one string per updated frame; one frame is enough to run these one-line
        // scripts to their end.
        EXPECT_EQ(Frames(*m_pkHost, 1)[0], c.pcOutput);
        EXPECT_EQ(m_pkHost->GetState(), SCRIPT_HOST_IDLE);
        // A script shipped as source only raises no not-found report for its
        // missing compiled form.
        EXPECT_TRUE(Reports().empty());
        // Each case ends its run so the next load starts from an idle host.
        m_pkHost->EndRun();
    }
}

TEST_F(HostTest, AScriptThatCannotBeReadFailsWithTheLoadersReport)
{
    StartHost(*m_pkHost);
    EXPECT_FALSE(m_pkHost->LoadScript("missing"));
    EXPECT_EQ(m_pkHost->GetState(), SCRIPT_HOST_IDLE);
    // The failure shows in three places: the debug text, one loader report naming the .sol path,
    // and the last error.
    EXPECT_EQ(DebugText(), "<<< Script Load Failure !! (missing) >>>\n");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("File Not Found!!"), std::string::npos);
    EXPECT_NE(Reports()[0].find("Script/missing.sol"), std::string::npos);
    EXPECT_NE(m_pkHost->GetLastError().find("missing.sol"), std::string::npos);
    EXPECT_EQ(m_pkHost->GetLoadedCode(), nullptr);

    // A source that does not compile fails too, with the compiler's message.
    AddSource("$/Script/broken", "x = (;");
    EXPECT_FALSE(m_pkHost->LoadScript("broken"));
    // The error text carries the compiler's message, which contains "error".
    EXPECT_NE(m_pkHost->GetLastError().find("error"), std::string::npos);
}

TEST_F(HostTest, IncludesFollowTheNameRulesAndOddSourcesKeepTheirLastByte)
{
    AddSource("common", "print(\"c\");");
    // Includes are taken from a bare name, a .txt name at the root and a .h name found under the
    // script folder. The output "cthm" shows them running in include order before main's own
    // print.
    AddFile("data.txt", scripttest::Utf16("print(\"t\");"));
    AddFile("$/Script/defs.h", scripttest::Utf16("print(\"h\");"));
    AddSource("$/Script/main",
              "#include \"common\"\n#include \"data.txt\"\n#include \"defs.h\"\nprint(\"m\");");
    StartHost(*m_pkHost);
    ASSERT_TRUE(m_pkHost->LoadScript("main")) << m_pkHost->GetLastError();
    EXPECT_EQ(Frames(*m_pkHost, 1)[0], "cthm");

    // Three bytes: two code units, the last holding the odd byte low.
    AddFile("odd.sol", {'a', 0, 'b'});
    std::u16string kText;
    // The name "odd" finds odd.sol. The bytes 'a' and 0 form the first unit, and the lone 'b'
    // becomes the second.
    ASSERT_TRUE(CScriptSystemBase::ScriptIncludeLoader("odd", kText));
    EXPECT_EQ(kText, u"ab");
    // Names that would leave the data are refused without a read.
    EXPECT_FALSE(CScriptSystemBase::ScriptIncludeLoader("../odd", kText));
    EXPECT_FALSE(CScriptSystemBase::ScriptIncludeLoader("C:/odd", kText));
}

TEST_F(HostTest, ScriptsLoadFromAnArchive)
{
    // With the other mounts removed, only the archive can serve the two scripts.
    Files().RemoveAllMounts();
    vytest::BraWriter kArchive;
    kArchive.AddDeflate("JP\\Script\\packed.sx", scripttest::Sx("print(\"a\");"));
    kArchive.AddStored("JP\\Script\\plain.sol", scripttest::Utf16("print(\"b\");"));
    vytest::WriteFile(m_kFolder + "/JP.bra", kArchive.Build());
    Files().Mount((m_kFolder + "/JP.bra").c_str());
    StartHost(*m_pkHost);
    ASSERT_TRUE(m_pkHost->LoadScript("packed")) << m_pkHost->GetLastError();
    EXPECT_EQ(Frames(*m_pkHost, 1)[0], "a");
    ASSERT_TRUE(m_pkHost->LoadScript("plain")) << m_pkHost->GetLastError();
    EXPECT_EQ(Frames(*m_pkHost, 1)[0], "b");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(HostTest, StepsPerFrameFollowTheScheduler)
{
    // YieldThread(3) resumes three frames later; Wait(2) yields twice and
    // goes on in the third frame; a thread started mid-pass runs in that pass.
    AddSource("$/Script/child", "print(\"c\");");
    AddSource("$/Script/steps", "print(\"a\"); YieldThread(3); print(\"b\"); Wait(2); "
                                "print(\"w\"); StartScript(\"$/Script/child\"); print(\"d\");");
    StartHost(*m_pkHost);
    ASSERT_TRUE(m_pkHost->LoadScript("steps"));
    const std::vector<std::string> kFrames = Frames(*m_pkHost, 8);
    // "wdc": the child thread started in frame 6 prints after its parent's "d", in the same pass.
    // The host is idle once both threads end.
    EXPECT_EQ(kFrames, (std::vector<std::string>{"a", "", "", "b", "", "wdc", "", ""}));
    EXPECT_EQ(m_pkHost->GetState(), SCRIPT_HOST_IDLE);
}

TEST_F(HostTest, WaitTurnsTimeIntoFramesAtTheGamesRate)
{
    struct Case
    {
        int iRate;
        const char* pcArgument;
        int iFrames; // frames before the script goes on
    };
    const Case kCases[] = {{30, "3", 3},    {30, "0", 0},   {30, "0.5", 15},
                           {60, "0.5", 30}, {50, "60", 50}, {60, "60", 60}};
    StartHost(*m_pkHost);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.pcArgument) + " at " + std::to_string(c.iRate));
        SetFrameRate(c.iRate);
        AddSource("$/Script/wait", std::string("Wait(") + c.pcArgument + "); print(\"x\");");
        ASSERT_TRUE(m_pkHost->LoadScript("wait"));
        int iFrame = 0;
        // Counts the empty frames before "x" appears, capped at 200 so a wait that never ends
        // fails instead of spinning.
        while (Frames(*m_pkHost, 1)[0].empty() && iFrame < 200)
            ++iFrame;
        EXPECT_EQ(iFrame, c.iFrames);
        m_pkHost->EndRun();
    }
}

TEST_F(HostTest, TwoThreadsWaitingOnOneBinderKeepTheirOwnCounters)
{
    AddSource("$/Script/other", "Wait(1); print(\"o\");");
    AddSource("$/Script/two", "StartScript(\"$/Script/other\"); Wait(4); print(\"t\");");
    StartHost(*m_pkHost);
    ASSERT_TRUE(m_pkHost->LoadScript("two"));
    // "other" waits one frame and prints in frame 2; "two" waits four and prints in frame 5. One
    // thread's counter does not shorten or lengthen the other's wait.
    EXPECT_EQ(Frames(*m_pkHost, 6), (std::vector<std::string>{"", "o", "", "", "t", ""}));
}

TEST_F(HostTest, NativesRefuseMissingArgumentsAndReadOtherKindsAsTheDefault)
{
    AddSource("$/Script/natives",
              "Rand(); print(\"|\"); Require(); print(\"|\"); "
              "var r = Rand(6, 1); if (r < 1) { print(\"low\") } if (r > 6) { print(\"high\") } "
              "print(Rand(0, 7)); print(Rand(1, 2.5)); print(GetViewerMode());");
    StartHost(*m_pkHost);
    ASSERT_TRUE(m_pkHost->LoadScript("natives")) << m_pkHost->GetLastError();
    const std::string kOut = Frames(*m_pkHost, 1)[0];
    // A native called with too few arguments prints its error and the script goes on, as the "|"
    // after each error shows. The last three prints give 7, 0 and 0.
    EXPECT_EQ(kOut, "ERROR :Rand: 1 argument(s) needed, 0 given\n|"
                    "ERROR :Require: 1 argument(s) needed, 0 given\n|700");
    for (int i = 0; i < 40; ++i)
    {
        AddSource("$/Script/dice", "print(Rand(6));");
        ASSERT_TRUE(m_pkHost->LoadScript("dice"));
        const std::string kRoll = Frames(*m_pkHost, 1)[0];
        // Single-digit results compare correctly as strings, so this checks 0 to 5.
        ASSERT_TRUE(kRoll >= "0" && kRoll <= "5") << kRoll;
    }
}

TEST_F(HostTest, StartScriptTakesACompleteDataNameAndFailsTheCallerWhenMissing)
{
    AddSource("$/Script/inner", "print(\"i\");");
    AddSource("$/Script/outer", "StartScript(\"inner\"); print(\"never\");");
    StartHost(*m_pkHost);
    ASSERT_TRUE(m_pkHost->LoadScript("outer"));
    // "inner" is not a complete data name, so the load fails. The calling thread stops before
    // "never", and the host goes idle.
    EXPECT_EQ(Frames(*m_pkHost, 1)[0], "ERROR :Script Load Failure !!\n");
    EXPECT_EQ(m_pkHost->GetState(), SCRIPT_HOST_IDLE);
}

TEST_F(HostTest, ARunEndsWithAFreshRootThatKeepsTheStartScriptsDefinitions)
{
    m_pkHost->SetScriptFolder("Script/");
    AddCompiled("Script/Start", "Shared = def () { print(\"s\"); };");
    // Start(true) loads Script/Start from the folder set just above, so its definitions are in
    // place before any script loads.
    m_pkHost->Start(true);
    m_pkHost->GetMachine().SetOutput(&scripttest::Capture);
    AddSource("Script/first", "Shared(); made = 5;");
    AddSource("Script/second", "Shared(); print(made);");
    ASSERT_TRUE(m_pkHost->LoadScript("first"));
    EXPECT_EQ(Frames(*m_pkHost, 1)[0], "s");
    m_pkHost->EndRun();
    ASSERT_TRUE(m_pkHost->LoadScript("second"));
    const std::string kOut = Frames(*m_pkHost, 1)[0];
    EXPECT_EQ(kOut.substr(0, 1), "s");
    // After EndRun, Shared from the start script still runs, but "made", set by the first script,
    // is gone and the lookup raises an error naming it.
    EXPECT_NE(kOut.find("ERROR :"), std::string::npos) << kOut;
    EXPECT_NE(kOut.find("made"), std::string::npos) << kOut;
}

TEST_F(HostTest, ScriptEndRunsTheCancelHandlerOnceOrEndsTheRun)
{
    StartHost(*m_pkHost);
    // Without a handler: the next update clears the threads, the one after
    // finds none and goes idle.
    AddSource("$/Script/plain", "print(\"a\"); ScriptEnd(); print(\"never\");");
    ASSERT_TRUE(m_pkHost->LoadScript("plain"));
    EXPECT_EQ(Frames(*m_pkHost, 1)[0], "a");
    EXPECT_EQ(m_pkHost->GetState(), SCRIPT_HOST_RUNNING);
    EXPECT_EQ(Frames(*m_pkHost, 1)[0], "");
    EXPECT_EQ(m_pkHost->GetState(), SCRIPT_HOST_IDLE);
    m_pkHost->EndRun();

    // With one: it replaces the script and runs once.
    AddSource("$/Script/handled", "OnCancelEvent = def () { print(\"h\"); ScriptEnd(); }; "
                                  "print(\"a\"); ScriptEnd(); print(\"never\");");
    ASSERT_TRUE(m_pkHost->LoadScript("handled"));
    // ScriptEnd with a handler defined: "a" in frame 1 and the handler's "h" in frame 2. The
    // handler's own ScriptEnd then ends the run without calling it again.
    EXPECT_EQ(Frames(*m_pkHost, 4), (std::vector<std::string>{"a", "h", "", ""}));
    EXPECT_EQ(m_pkHost->GetState(), SCRIPT_HOST_IDLE);
}

TEST_F(HostTest, UpdateBeforeAnyLoadDoesNothingAndLongFoldersAreRefused)
{
    EXPECT_EQ(m_pkHost->GetState(), SCRIPT_HOST_NOT_STARTED);
    // An update before the host has started does nothing.
    m_pkHost->Update();
    StartHost(*m_pkHost);
    m_pkHost->Update();
    EXPECT_EQ(m_pkHost->GetState(), SCRIPT_HOST_IDLE);
    // A 300-character folder is refused, and the folder set in SetUp stays.
    m_pkHost->SetScriptFolder(std::string(300, 'x').c_str());
    EXPECT_STREQ(CScriptSystemBase::GetScriptFolder(), "$/Script/");
}

TEST_F(HostTest, GroupNamespacesArePublishedOnceWithWhatWasRegistered)
{
    // Static because the lambda captures nothing and must still count its calls.
    static int s_iCalls = 0;
    auto kCount = [](CScriptSystem& kHost, VsFrame& kFrame)
    {
        ++s_iCalls;
        // An integer argument where a float is read gives the default, and
        // the cursor still moves on.
        kFrame.SetIntResult(int32_t(kHost.NextFloatArg(-1.0f)) * 100 + kHost.NextIntArg(-1));
        return true;
    };
    m_pkHost->AddGroupName("First");
    m_pkHost->AddGroupName("Empty");
    m_pkHost->SetCurrentGroup(0);
    m_pkHost->RegisterFunction("Count", kCount, 0);
    // An index past the names keeps the current group.
    m_pkHost->SetCurrentGroup(5);
    m_pkHost->RegisterFunction("Also", kCount, 0);
    AddSource("$/Script/groups", "print(First.Count(3, 4)); print(First.Also(2.0)); print(Empty);");
    StartHost(*m_pkHost);
    m_pkHost->SetCurrentGroup(0);
    // "Late" is registered after the host started; the script does not call it, so the count stays
    // at 2.
    m_pkHost->RegisterFunction("Late", kCount, 0);
    ASSERT_TRUE(m_pkHost->LoadScript("groups"));
    const std::string kOut = Frames(*m_pkHost, 1)[0];
    EXPECT_EQ(kOut.substr(0, 6), "-96199") << kOut;
    // "Empty" had nothing registered in it, so no root member was published under that name.
    EXPECT_NE(kOut.find("attribute not found: Empty"), std::string::npos) << kOut;
    EXPECT_EQ(s_iCalls, 2);
}

} // namespace
