// The asynchronous loader: data names, the request protocol, waits,
// cancellation, owners that go away, and a threaded soak.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "Src/VeylithLite/vySystem.h"
#include "engine/core/object/NiStream.h"
#include "tests/platform/LoaderFixture.h"

namespace
{

// One logged callback: a 'B' entry holds the size offered to RequestBuffer and no bytes, while a
// 'P' entry holds readCount and a copy of the bytes read, so tests can compare contents after the
// owner's buffer has changed.
struct Event
{
    char kind; // 'B' buffer asked, 'P' parsed
    // The record's userWord, which is the value the test passed when queueing, so each callback
    // can be matched to its request.
    uintptr_t id;
    uint32_t size;
    std::string bytes;
    // The record's resolved data path, with folder and extension, e.g. "Common/a.l" for the name
    // "a".
    std::string path;
};

// An owner that records its callbacks.  Safe to share one log between
// owners on the main thread.
class Owner : public CCallBackObjectBase
{
public:
    // Only a reference is kept, so the log must outlive every owner that writes to it.
    explicit Owner(std::vector<Event>& log) : log(log) {}
    // The tests rely on an owner that has withdrawn receiving no further callbacks, so destroying
    // an Owner in the middle of a load is how they simulate an owner going away.
    ~Owner() override { Withdraw(); }

    // Every call is logged first. A missing file arrives with size 0 and state
    // FILE_REQUEST_MISSING and is declined, so it leaves exactly one 'B' entry and never a 'P'.
    bool RequestBuffer(CFileRequest& record) override
    {
        log.push_back({'B', record.userWord, record.size, {}, record.dataPath});
        if (record.size == 0 && record.state == FILE_REQUEST_MISSING)
            return false;
        // Ids in decline are refused after logging, which gives a 'B' entry with the real size and
        // no parse.
        if (decline.count(record.userWord))
            return false;
        // The buffer is keyed by userWord so it stays alive until Parse reads it. Reusing a
        // userWord replaces the earlier buffer. The 0xEE fill would show up in the parsed text if
        // fewer bytes were written than readCount claims.
        std::vector<uint8_t>& buffer = buffers[record.userWord];
        buffer.assign(record.size, 0xEE);
        record.buffer = buffer.data();
        return true;
    }
    // Exactly readCount bytes are copied from the owner's buffer, and then onParse runs. Tests use
    // onParse to queue or wait from inside a callback.
    void Parse(CFileRequest& record) override
    {
        const char* bytes = static_cast<const char*>(record.buffer);
        log.push_back({'P', record.userWord, record.readCount,
                       std::string(bytes, bytes + record.readCount), record.dataPath});
        if (onParse)
            onParse(record);
    }

    std::vector<Event>& log;
    // Buffers handed to the loader, one for each userWord.
    std::map<uintptr_t, std::vector<uint8_t>> buffers;
    // userWords whose buffer request is refused.
    std::set<uintptr_t> decline;
    // Optional hook that runs after each parse is logged.
    std::function<void(CFileRequest&)> onParse;
};

vytest::Bytes Text(const std::string& s)
{
    return vytest::Bytes(s.begin(), s.end());
}

// Steps the worker and pumps until nothing is left to do.
void Drain(CFileManager& loader, int rounds = 400)
{
    // Each round steps the worker once and then pumps, so a stepped loader advances one state per
    // round. The loop always runs the full round count and does not stop when the queue empties.
    for (int i = 0; i < rounds; ++i)
    {
        loader.Access().Step();
        loader.Pump();
    }
}

using LoaderTest = LoaderFixture;

// A "$/" prefix turns into the folder of the current language (2 gives "US/", 5 gives "FR/").
// Other relative names go under "Common/" with a leading slash or backslash dropped. A drive path
// is kept as it is, and no extension is added.
TEST_F(LoaderTest, DataNamesBecomePaths)
{
    CFileManager& loader = SteppedLoader();
    loader.SetLanguage(2);
    struct Case
    {
        const char* name;
        uint32_t language;
        const char* path; // without the default extension
    };
    const Case cases[] = {
        {"Character/Action/MotionDatabase", 2, "Common/Character/Action/MotionDatabase"},
        {"$/GameText/GameText", 2, "US/GameText/GameText"},
        {"$/UI/NameInput", 5, "FR/UI/NameInput"},
        {"/Effect/fire.nif", 2, "Common/Effect/fire.nif"},
        {"\\AI/Path/PathConfig", 2, "Common/AI/Path/PathConfig"},
        {"C:/Data/x", 2, "C:/Data/x"},
    };
    for (const Case& c : cases)
    {
        loader.SetLanguage(c.language);
        char path[CFileManager::kPathCapacity];
        ASSERT_TRUE(loader.BuildDataPath(c.name, path)) << c.name;
        EXPECT_STREQ(path, c.path) << c.name;
    }
    // The last case set language 2, so the folder must still be "US/".
    loader.SetLanguage(99); // out of the table: unchanged
    EXPECT_STREQ(loader.GetLanguageFolder(), "US/");
    char path[CFileManager::kPathCapacity];
    // An over-long name is refused and leaves an empty string in the output rather than a cut-off
    // path.
    EXPECT_FALSE(loader.BuildDataPath(std::string(300, 'a').c_str(), path));
    EXPECT_STREQ(path, "");
}

TEST_F(LoaderTest, ReadsAFileThroughBothCallbacks)
{
    Put("Common/Character/Action/MotionDatabase.l", Text("motion data"));
    Put("Common/Effect/fire.nif", Text("fire"));
    CFileManager& loader = SteppedLoader();
    std::vector<Event> log;
    Owner owner(log);
    ASSERT_EQ(loader.RequestLoad("Character/Action/MotionDatabase", &owner, 7), 1);
    ASSERT_EQ(loader.RequestLoad("Effect/fire.nif", &owner, 8), 1);
    // This first step only finds the file. The pump is expected to report 1 here and 2 after the
    // read step that follows.
    loader.Access().Step(); // found: waits for a buffer
    EXPECT_EQ(loader.Pump(), 1);
    loader.Access().Step(); // read
    EXPECT_EQ(loader.Pump(), 2);
    Drain(loader);
    // The four entries are B7, P7, B8, P8, so each record gets its buffer call and its parse
    // before the next record's callbacks.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, 'B');
    // 11 is the length of "motion data".
    EXPECT_EQ(log[0].size, 11u);
    EXPECT_EQ(log[1].kind, 'P');
    EXPECT_EQ(log[1].bytes, "motion data");
    EXPECT_EQ(log[1].id, 7u);
    // A name without a dot gets ".l", while "fire.nif" keeps its own extension.
    EXPECT_EQ(log[1].path, "Common/Character/Action/MotionDatabase.l");
    EXPECT_EQ(log[3].bytes, "fire");
    // Every record returns to the free list once its callbacks have run.
    EXPECT_EQ(loader.Access().FreeCount(), CFileAccess::kRecordCount);
}

TEST_F(LoaderTest, MissingAndUnsafeNamesAreReportedOnceWithoutParse)
{
    // The unsafe names point at real files: they must still not be read.
    Put("secret.l", Text("outside"));
    Put("Common/ok.l", Text("ok"));
    CFileManager& loader = SteppedLoader();
    // A second Setup on a loader that is already set up is expected to change nothing, and the
    // stepped loader keeps working afterwards.
    loader.Setup(1, "", 3, 0); // already set up: no second reader or thread
    std::vector<Event> log;
    Owner owner(log);
    // One name is simply absent. The others would reach secret.l at the mount root by climbing out
    // of the folder or through a root or drive prefix, and all of them must end as missing.
    const char* names[] = {"nothing/here", "../secret", "$/../../secret", "//secret", "C:secret"};
    for (const char* name : names)
    {
        log.clear();
        ASSERT_EQ(loader.RequestLoad(name, &owner, 1), 1) << name;
        loader.Access().Step();
        loader.Access().Step();
        // After two steps the pump returns -2, which here comes with one zero-size buffer call, no
        // parse, and a message box.
        EXPECT_EQ(loader.Pump(), -2) << name;
        ASSERT_EQ(log.size(), 1u) << name;
        EXPECT_EQ(log[0].kind, 'B');
        EXPECT_EQ(log[0].size, 0u);
        EXPECT_EQ(std::string(NiGetLastMessageBoxCaption()), "FileManager");
        // The message text is "File Not Found!!" followed by the resolved path exactly as the
        // buffer call logged it.
        EXPECT_EQ(std::string(NiGetLastMessageBoxText()), "File Not Found!!\n" + log[0].path);
    }
    EXPECT_EQ(log.back().path, "C:secret.l"); // a drive keeps its name and gets ".l"
    EXPECT_EQ(loader.Access().FreeCount(), CFileAccess::kRecordCount);
}

// Mode 0 tries the override path straight from disk first and then the data
// path through the file system; mode 1 tries the data path only.
TEST_F(LoaderTest, ModeZeroTriesTheOverridePathFirst)
{
    // A separate disk folder holds only Common/a.l, so "a" exists in both places, "b" only in the
    // mounted data, and "c" in neither.
    const std::string disk = vytest::MakeTempFolder("loader-override");
    std::filesystem::create_directories(disk + "/Common");
    vytest::WriteFile(disk + "/Common/a.l", Text("disk a"));
    Put("Common/a.l", Text("data a"));
    Put("Common/b.l", Text("data b"));
    struct Case
    {
        uint32_t mode;
        const char* name;
        const char* bytes; // null: found by neither attempt
    };
    const Case cases[] = {
        {0, "a", "disk a"}, {0, "b", "data b"}, {1, "a", "data a"}, {0, "c", nullptr}};
    for (const Case& c : cases)
    {
        // Each case starts from a fresh loader so that the mode and the override root do not carry
        // over from the previous case.
        CFileManager::Destroy();
        CFileManager* loader = CFileManager::Create();
        loader->SetupWithoutWorker(c.mode, "");
        loader->SetOverrideRoot((disk + "/").c_str());
        std::vector<Event> log;
        Owner owner(log);
        ASSERT_EQ(loader->RequestLoad(c.name, &owner, 1), 1);
        Drain(*loader);
        ASSERT_FALSE(log.empty()) << c.name;
        if (!c.bytes)
        {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].size, 0u);
            // Even when both attempts fail, the reported path is the data path and not the
            // override path.
            EXPECT_EQ(std::string(NiGetLastMessageBoxText()),
                      "File Not Found!!\nCommon/" + std::string(c.name) + ".l");
            continue;
        }
        ASSERT_EQ(log.size(), 2u) << c.mode << c.name;
        EXPECT_EQ(log[1].bytes, c.bytes) << c.mode << c.name;
        // The logged path is the data path even when the bytes came from the override file ("disk
        // a").
        EXPECT_EQ(log[1].path, "Common/" + std::string(c.name) + ".l");
    }
}

// A path loaded as it stands: no folder is put in front, and only a path
// without any dot gets the default extension.
TEST_F(LoaderTest, LoadPathNowTakesThePathAsItStands)
{
    Put("Save/slot.dat", Text("slot"));
    Put("Save/plain.l", Text("plain"));
    // The file one level above the mount root is there to check that "../" in LoadPathNow cannot
    // reach it.
    vytest::WriteFile(folder + "/../loader-outside.dat", Text("outside"));
    CFileManager& loader = ThreadedLoader();
    std::vector<Event> log;
    Owner owner(log);
    // LoadPathNow is expected to return only after its own callbacks have run, so the log is
    // checked here without any pumping.
    ASSERT_EQ(loader.LoadPathNow("Save/slot.dat", &owner, 1), 1);
    ASSERT_EQ(loader.LoadPathNow("Save/plain", &owner, 2), 1);
    ASSERT_EQ(loader.LoadPathNow("../loader-outside.dat", &owner, 3), 1);
    // Five entries: B and P for slot.dat, B and P for plain, then a single zero-size B for the
    // outside path.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1].bytes, "slot");
    EXPECT_EQ(log[1].path, "Save/slot.dat");
    EXPECT_EQ(log[3].bytes, "plain");
    EXPECT_EQ(log[3].path, "Save/plain.l");
    // A path that leaves the mounts is not read.
    EXPECT_EQ(log[4].kind, 'B');
    EXPECT_EQ(log[4].size, 0u);
    // An empty path is refused with 0 and nothing is queued.
    EXPECT_EQ(loader.LoadPathNow("", &owner, 4), 0);
    EXPECT_EQ(loader.Access().FreeCount(), CFileAccess::kRecordCount);
}

TEST_F(LoaderTest, RefusedRequests)
{
    std::vector<Event> log;
    Owner owner(log);
    // This test takes the loader straight from Create, so the first request reaches it before
    // Setup has run.
    CFileManager* loader = CFileManager::Create();
    EXPECT_EQ(loader->RequestLoad("a", &owner, 0), 0); // before Setup
    loader->SetupWithoutWorker(1, "");
    EXPECT_EQ(loader->RequestLoad("", &owner, 0), 0);
    EXPECT_EQ(loader->RequestLoad(nullptr, &owner, 0), 0);
    EXPECT_EQ(loader->RequestLoad("a", nullptr, 0), 0);
    // Too long for the record's path fields: refused, not cut.
    EXPECT_EQ(loader->RequestLoad(std::string(253, 'a').c_str(), &owner, 0), 0);
    EXPECT_EQ(loader->RequestLoad(std::string(250, 'a').c_str(), &owner, 0), 1);
    // Nothing steps this loader, so the one accepted 250-character request still holds a record.
    EXPECT_EQ(loader->Access().FreeCount(), CFileAccess::kRecordCount - 1);
}

TEST_F(LoaderTest, DeclinedAndCancelledRequestsAreNeverParsed)
{
    Put("Common/a.l", Text("a"));
    Put("Common/b.l", Text("b"));
    CFileManager& loader = SteppedLoader();
    std::vector<Event> log;
    Owner owner(log);
    Owner other(log);
    // Declining userWord 1 means "a" gets only a buffer call.
    owner.decline.insert(1);
    loader.RequestLoad("a", &owner, 1);
    loader.RequestLoad("b", &other, 2);
    loader.RequestLoad("b", &owner, 3);
    loader.CancelRequestsOf(&other); // still queued: dropped
    loader.Access().Step();
    EXPECT_EQ(loader.Pump(), -1); // declined
    Drain(loader);
    // The three entries are B1 (declined), then B3 and P3. The cancelled request 2 of the other
    // owner produces nothing.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].id, 1u);
    EXPECT_EQ(log[1].id, 3u);
    EXPECT_EQ(log[2].kind, 'P');
    EXPECT_EQ(log[2].id, 3u);
    EXPECT_EQ(loader.Access().FreeCount(), CFileAccess::kRecordCount);
}

TEST_F(LoaderTest, AnOwnerThatGoesAwayIsNeverCalledBack)
{
    Put("Common/a.l", Text("a"));
    CFileManager& loader = SteppedLoader();
    std::vector<Event> log;
    // In every state a record can be in when its owner goes away.
    for (int steps = 0; steps < 4; ++steps)
    {
        log.clear();
        auto owner = std::make_unique<Owner>(log);
        loader.RequestLoad("a", owner.get(), 1);
        loader.RequestLoad("missing", owner.get(), 2);
        // With 0 to 3 steps, and a pump only after the second, each pass destroys the owner at a
        // different point in its two records' progress.
        for (int i = 0; i < steps; ++i)
        {
            loader.Access().Step();
            if (i == 1)
                loader.Pump();
        }
        // Callbacks that were made while the owner was alive. None may follow after its
        // destruction, and both records must still be freed.
        const size_t before = log.size();
        owner.reset();
        Drain(loader);
        EXPECT_EQ(log.size(), before) << steps;
        EXPECT_EQ(loader.Access().FreeCount(), CFileAccess::kRecordCount) << steps;
    }
}

TEST_F(LoaderTest, AnOwnerDestroyedInsideItsBufferCallbackIsTreatedAsDeclined)
{
    Put("Common/a.l", Text("a"));
    CFileManager& loader = SteppedLoader();
    std::vector<Event> log;
    // The owner hands out a buffer that lives inside itself, deletes itself, and then reports
    // success. The loader is expected to skip the parse and free the record anyway.
    struct SelfDeleting : CCallBackObjectBase
    {
        bool RequestBuffer(CFileRequest& record) override
        {
            record.buffer = byte;
            delete this;
            return true;
        }
        void Parse(CFileRequest&) override { ADD_FAILURE() << "parse after delete"; }
        char byte[4];
    };
    // The only delete of this object is the one inside RequestBuffer.
    loader.RequestLoad("a", new SelfDeleting, 0);
    Drain(loader);
    EXPECT_EQ(loader.Access().FreeCount(), CFileAccess::kRecordCount);
}

TEST_F(LoaderTest, StreamRequestsLoadTheSceneIntoTheStream)
{
    // Not a scene file: the stream's load fails, so the file counts as missing.
    Put("Common/bad.nif", Text("not a scene"));
    CFileManager& loader = SteppedLoader();
    std::vector<Event> log;
    Owner owner(log);
    NiStream stream;
    ASSERT_EQ(loader.RequestLoadWithParam("bad.nif", &owner, &stream, 4), 1);
    Drain(loader);
    ASSERT_EQ(log.size(), 1u);
    // A single zero-size buffer call and no parse, the same as for a file that is not there.
    EXPECT_EQ(log[0].size, 0u);
}

TEST_F(LoaderTest, AWorkerFatalErrorIsRaisedByTheNextPump)
{
    // A reader that meets a damaged file: the fatal error must reach the
    // pumping thread rather than end the worker.
    struct DamagedReader : CFileIO_base
    {
        uint32_t Read(void*, uint32_t) override { return 0; }
        // Open raises a fatal error instead of opening anything, so the first open attempt on the
        // worker meets it.
        bool Open(const char* path) override { vyFatalError("Damaged archive (%s)", path); }
    };
    CFileManager& loader = SteppedLoader();
    // The previous reader is deleted, and the damaged reader takes its place on the access object.
    delete loader.Access().reader;
    loader.Access().reader = new DamagedReader;
    std::vector<Event> log;
    Owner owner(log);
    loader.RequestLoad("a", &owner, 0);
    // One step makes the worker try to open the file. The following pump is expected to rethrow
    // the error as vyFatalException.
    loader.Access().Step();
    std::string text;
    try
    {
        loader.Pump();
    }
    catch (const vyFatalException& error)
    {
        text = error.Text();
    }
    // The message carries the resolved data path, with its folder and ".l".
    EXPECT_EQ(text, "Damaged archive (Common/a.l)");
    EXPECT_EQ(loader.Pump(), -2); // raised once; the request then counts as missing
}

// ------------------------------------------------------------ threaded

TEST_F(LoaderTest, LoadNowReturnsOnlyOnceItsOwnRequestIsDone)
{
    Put("Common/big.l", vytest::MakeTestData(300000));
    Put("Common/small.l", Text("small"));
    CFileManager& loader = ThreadedLoader();
    std::vector<Event> log;
    Owner owner(log);
    owner.decline.insert(1);
    // Another request's decline ends a WaitAll early, but not this wait.
    loader.RequestLoad("missing", &owner, 1);
    // Both earlier requests use userWord 1, which this owner declines, so neither of them is
    // parsed. LoadNow must still keep waiting until its own id 2 has been parsed.
    loader.RequestLoad("small", &owner, 1);
    ASSERT_EQ(loader.LoadNow("big", &owner, 2), 1);
    ASSERT_FALSE(log.empty());
    // The last entry is P2, so LoadNow returned right after its own parse and made no later
    // callbacks.
    EXPECT_EQ(log.back().kind, 'P');
    EXPECT_EQ(log.back().id, 2u);
    EXPECT_EQ(log.back().size, 300000u);
    loader.WaitAll();
    // A second WaitAll has nothing left to wait for and must return.
    loader.WaitAll();
    EXPECT_EQ(loader.Access().FreeCount(), CFileAccess::kRecordCount);
}

TEST_F(LoaderTest, TheFiftyFirstRequestPumpsUntilARecordIsFree)
{
    for (int i = 0; i < 60; ++i)
        Put("Common/f" + std::to_string(i) + ".l", Text("file " + std::to_string(i)));
    CFileManager& loader = ThreadedLoader();
    std::vector<Event> log;
    Owner owner(log);
    // There are more requests than records, so later calls have to wait inside RequestLoad until
    // earlier records are freed.
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(loader.RequestLoad(("f" + std::to_string(i)).c_str(), &owner, i), 1);
    loader.WaitAll();
    std::vector<uintptr_t> parsed;
    for (const Event& e : log)
    {
        if (e.kind == 'P')
        {
            parsed.push_back(e.id);
            EXPECT_EQ(e.bytes, "file " + std::to_string(e.id));
        }
    }
    ASSERT_EQ(parsed.size(), 60u);
    // Parses still happen in queue order, even for requests that waited for a record.
    EXPECT_TRUE(std::is_sorted(parsed.begin(), parsed.end()));
}

TEST_F(LoaderTest, CallbacksMayQueueAndWait)
{
    Put("Common/a.l", Text("a"));
    Put("Common/b.l", Text("b"));
    Put("Common/c.l", Text("c"));
    CFileManager& loader = ThreadedLoader();
    std::vector<Event> log;
    Owner owner(log);
    Owner inner(log);
    // Request 1's parse queues c, then loads b and waits for it, then waits for everything, all
    // from inside a callback that is still running.
    owner.onParse = [&](CFileRequest& record)
    {
        if (record.userWord == 1)
        {
            loader.RequestLoad("c", &inner, 3);
            loader.LoadNow("b", &inner, 2);
            loader.WaitAll();
        }
    };
    ASSERT_EQ(loader.LoadNow("a", &owner, 1), 1);
    loader.WaitAll();
    std::string order;
    for (const Event& e : log)
        order += e.kind + std::to_string(e.id) + " ";
    // c was queued before b, so LoadNow("b") runs c's callbacks first. All of them finish inside
    // P1.
    EXPECT_EQ(order, "B1 P1 B3 P3 B2 P2 ");
}

// Random requests from several owners against the rules a reference model
// gives: each request ends once, in queue order, never parsed when missing,
// declined, cancelled or withdrawn, and with the file's bytes when parsed.
TEST_F(LoaderTest, RandomScenariosFollowTheModel)
{
    const int kFiles = 12;
    std::vector<std::string> contents;
    for (int i = 0; i < kFiles; ++i)
    {
        // File i holds i*37%200+1 copies of one letter; for example, i = 6 gives 23 'g'
        // characters.
        contents.push_back(std::string(size_t(i * 37 % 200 + 1), char('a' + i)));
        Put("Common/r" + std::to_string(i) + ".l", Text(contents.back()));
    }
    for (uint32_t seed = 1; seed <= 12; ++seed)
    {
        std::mt19937 random(seed);
        // Seeds 3, 6, 9 and 12 run the threaded loader. The others step the worker by hand.
        const bool threaded = seed % 3 == 0;
        CFileManager& loader = threaded ? ThreadedLoader() : SteppedLoader();
        std::vector<Event> log;
        struct Request
        {
            int file; // -1 missing
            bool decline = false;
            bool cancelled = false; // cancelled before the worker saw it
            // Set for every request of an owner once CancelRequestsOf ran on it, because its
            // callbacks may or may not have happened by then.
            bool maybeCancelled = false;
            // The owner was destroyed while this request might still be pending.
            bool withdrawn = false;
            // An index into owners. It becomes -1 when the owner is replaced, so cancels of the
            // new owner in the same slot do not touch it.
            int owner;
        };
        std::vector<Request> requests;
        std::vector<std::unique_ptr<Owner>> owners;
        for (int i = 0; i < 4; ++i)
            owners.push_back(std::make_unique<Owner>(log));
        // Entry i turns true once the worker has stepped after request i was queued. Only before
        // that is a cancel sure to drop the request.
        std::vector<bool> stepsSinceQueue;
        for (int op = 0; op < 120; ++op)
        {
            const int what = int(random() % 10);
            // A stepped loader queues only while a record is free. The threaded loader may also
            // queue when the pool is full, which then waits inside RequestLoad.
            if (what < 5 && (threaded || loader.Access().FreeCount() > 0))
            {
                Request r;
                // One in five requests names a file "goneN" that does not exist.
                r.file = random() % 5 == 0 ? -1 : int(random() % kFiles);
                r.owner = int(random() % owners.size());
                r.decline = random() % 6 == 0;
                Owner* owner = owners[size_t(r.owner)].get();
                // The id is the request's index, so a log entry's userWord finds its Request
                // directly.
                const uintptr_t id = requests.size();
                if (r.decline)
                    owner->decline.insert(id);
                const std::string name =
                    r.file < 0 ? "gone" + std::to_string(id) : "r" + std::to_string(r.file);
                // A request that had to wait for a record fails when a pump
                // in that wait met a declined or missing file.
                if (loader.RequestLoad(name.c_str(), owner, id) != 1)
                {
                    // Only the threaded loader can refuse here. Such requests are marked -2 and
                    // must produce no callbacks.
                    ASSERT_TRUE(threaded);
                    owner->decline.erase(id);
                    r.file = -2;
                }
                requests.push_back(r);
                stepsSinceQueue.push_back(false);
            }
            else if (what < 7 && !threaded)
            {
                // The worker may now have seen any request queued before this step.
                loader.Access().Step();
                std::fill(stepsSinceQueue.begin(), stepsSinceQueue.end(), true);
            }
            else if (what < 9)
            {
                loader.Pump();
            }
            else
            {
                const int who = int(random() % owners.size());
                loader.CancelRequestsOf(owners[size_t(who)].get());
                for (size_t i = 0; i < requests.size(); ++i)
                {
                    if (requests[i].owner != who)
                        continue;
                    requests[i].maybeCancelled = true;
                    // On the stepped loader, a request the worker has not stepped past is
                    // certainly dropped by the cancel. In every other case the request is only
                    // possibly dropped.
                    if (!threaded && !stepsSinceQueue[i])
                        requests[i].cancelled = true;
                }
                if (random() % 2)
                {
                    // The owner goes away and a new one takes its place.
                    for (Request& r : requests)
                        if (r.owner == who)
                            r.withdrawn = true;
                    // Replacing the pointer destroys the old owner, which withdraws its records.
                    owners[size_t(who)] = std::make_unique<Owner>(log);
                    for (Request& r : requests)
                        if (r.owner == who && r.withdrawn)
                            r.owner = -1;
                }
            }
        }
        if (threaded)
            loader.WaitAll();
        // Withdrawn or cancelled records can still be in flight, so stepping and pumping go on
        // until every record is free.
        while (loader.Access().FreeCount() < CFileAccess::kRecordCount)
        {
            if (!threaded)
                loader.Access().Step();
            loader.Pump();
            if (threaded)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        std::vector<uintptr_t> asked, parsed;
        std::map<uintptr_t, int> events;
        for (const Event& e : log)
        {
            ++events[e.id];
            const Request& r = requests[e.id];
            EXPECT_FALSE(r.cancelled) << "seed " << seed << " id " << e.id;
            if (e.kind == 'B')
            {
                asked.push_back(e.id);
                // The buffer call's size is the file's length, or 0 for a missing file.
                EXPECT_EQ(e.size, r.file < 0 ? 0u : contents[size_t(r.file)].size());
            }
            else
            {
                parsed.push_back(e.id);
                EXPECT_GE(r.file, 0);
                EXPECT_FALSE(r.decline);
                EXPECT_EQ(e.bytes, contents[size_t(r.file)]) << "seed " << seed;
            }
        }
        // Across all owners, buffer calls and parses each come in id order, which is queue order.
        EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end())) << "seed " << seed;
        EXPECT_TRUE(std::is_sorted(parsed.begin(), parsed.end())) << "seed " << seed;
        for (size_t id = 0; id < requests.size(); ++id)
        {
            const Request& r = requests[id];
            const int n = events.count(id) ? events[id] : 0;
            // A request for an existing file that is not declined gets two callbacks (B and P). A
            // missing or declined one gets one B.
            const int full = r.file >= 0 && !r.decline ? 2 : 1;
            if (r.cancelled || r.file == -2)
                EXPECT_EQ(n, 0);
            else if (r.maybeCancelled || r.withdrawn)
                EXPECT_LE(n, full);
            else
                EXPECT_EQ(n, full) << "seed " << seed << " id " << id;
        }
        // Each seed ends with the loader destroyed, so the next seed begins with a fresh one.
        CFileManager::Destroy();
    }
}

// Many threads' worth of churn for the thread checkers: owners queue from a
// callback, go away while their files are read, and the main thread pumps.
TEST_F(LoaderTest, ThreadedSoak)
{
    for (int i = 0; i < 8; ++i)
        Put("Common/s" + std::to_string(i) + ".l", vytest::MakeTestData(size_t(1000 + 5000 * i)));
    CFileManager& loader = ThreadedLoader();
    std::vector<Event> log;
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round)
    {
        auto owner = std::make_unique<Owner>(log);
        const int count = int(random() % 6);
        for (int i = 0; i < count; ++i)
            loader.RequestLoad(("s" + std::to_string(random() % 9)).c_str(), owner.get(), i);
        // Zero to three pumps with short sleeps, so pumping overlaps the worker's reads.
        for (int i = int(random() % 4); i > 0; --i)
        {
            loader.Pump();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Half the time the loop waits for this owner's callbacks. Otherwise the owner is
        // destroyed at the end of the round while its files may still be read.
        if (random() % 2)
            loader.WaitForCallback(owner.get());
    }
    loader.WaitAll();
    for (const Event& e : log)
        EXPECT_TRUE(e.kind != 'P' || e.size != 0);
    EXPECT_EQ(loader.Access().FreeCount(), CFileAccess::kRecordCount);
}

} // namespace
