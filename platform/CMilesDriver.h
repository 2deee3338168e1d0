#pragma once
// The sound manager's link to the audio interface: it opens the driver,
// keeps a pool of 32 ready sample handles for pack sounds, builds the paths
// of streamed sounds, and runs a looped worker whose pass opens, configures
// and starts stream sources off the main thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/core/system/NiThread.h"

struct SndDriver;
struct SampleHandle;
struct StreamHandle;
struct SoundDbRef;
class CTesSource;
class CMilesDriver;

class CMilesStreamAccess : public NiLoopedThreadProcedure
{
public:
    explicit CMilesStreamAccess(CMilesDriver& owner) : owner(owner) {}
    bool LoopedProcedure(NiThread* thread) override;

    CMilesDriver& owner;
    std::atomic<uint8_t> started{0};
    CTesSource* pausedSource = nullptr;
    CTesSource* playingSource = nullptr;
};

class CMilesDriver
{
public:
    static constexpr int kPoolSize = 32;
    static constexpr int kFolderCount = 5;

    // Stream folder slots by record kind.
    enum Folder
    {
        FOLDER_MUSIC = 0,
        FOLDER_VOICE_STREAM = 1,
        FOLDER_SCRIPT_STREAM = 2,
        FOLDER_VOICE = 3,
        FOLDER_AMBIENCE = 4,
    };

    static CMilesDriver* Create();
    ~CMilesDriver();

    SndDriver* OpenDriver(int rate, int bits, int channels, uint32_t flags);
    SampleHandle* TakeSampleHandle();
    void ReturnSampleHandle(SampleHandle* handle);
    int FreeHandleCount() const { return int(pool.size()); }
    StreamHandle* OpenStream(const SoundDbRef* ref);
    void QueueStart(CTesSource* source);
    void QueuePausedStart(CTesSource* source);
    void Kick();
    bool IsIdle() const { return pausedQueue.empty() && !running.load(); }
    // The source waits in either queue for a pass.
    bool IsQueued(const CTesSource* source) const;
    void Shutdown();

    void SetFolder(int slot, const char* folder);
    const char* GetFolder(int slot) const { return folders[slot]; }
    SndDriver* Driver() const { return driver; }
    // Waits until the worker's pass is over (tests).
    void WaitForPass();

    SndDriver* driver = nullptr;
    NiLoopedThread* worker = nullptr;
    std::vector<SampleHandle*> pool;
    CMilesStreamAccess* procedure = nullptr;
    std::deque<CTesSource*> startQueue;
    std::deque<CTesSource*> pausedQueue;
    std::atomic<uint8_t> running{0};
    char folders[kFolderCount][256];

private:
    CMilesDriver();
};
