/*
 * Opens the audio driver and fills a pool of sample handles for it, builds the paths of streamed
 * sounds from the loader's root, a folder chosen by record kind and the entry's name, and hands
 * queued stream sources to a looped worker thread. Kick moves at most one paused and one playing
 * source from the queues into the procedure and starts one pass. That pass opens and starts each
 * source, pauses the paused one, clears their busy flags and sets running back to 0. The running
 * flag is shared by both threads: Kick hands nothing over while it is set, and Shutdown waits for
 * it to clear before closing the driver.
 */
#include "platform/CMilesDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Src/VeylithLite/vyAudio.h"
#include "Src/VeylithLite/vySnd.h"
#include "Src/VeylithLite/vySystem.h"
#include "platform/CFileManager.h"
#include "platform/CSoundDataManager.h"
#include "platform/CTesSource.h"

namespace
{
// The stream folder slot of a record kind; -1 for effect streams, which use
// the loader's common folder.
int FolderSlot(uint8_t kind)
{
    switch (kind)
    {
    case SOUND_KIND_MUSIC: return CMilesDriver::FOLDER_MUSIC;
    case SOUND_KIND_VOICE_STREAM: return CMilesDriver::FOLDER_VOICE_STREAM;
    case SOUND_KIND_SCRIPT_STREAM: return CMilesDriver::FOLDER_SCRIPT_STREAM;
    case SOUND_KIND_VOICE: return CMilesDriver::FOLDER_VOICE;
    case SOUND_KIND_AMBIENCE: return CMilesDriver::FOLDER_AMBIENCE;
    // Effect records and any other kind fall here, so their streams are looked up under the
    // loader's common folder.
    default: return -1;
    }
}

// Opens the source's stream when it has none, configures and starts it.
// False when no stream could be opened.
bool OpenAndStart(CMilesDriver& owner, CTesSource& source)
{
    // A source that already holds a stream is not opened again; it is only configured and started.
    if (!source.stream)
        source.stream = owner.OpenStream(source.ref);
    if (!source.stream)
        return false;
    source.Configure(true);
    SndStartStream(source.stream);
    return true;
}
} // namespace

bool CMilesStreamAccess::LoopedProcedure(NiThread*)
{
    started = 1;
    try
    {
        // The paused source is handled first. It is opened, started and paused at once, so its
        // stream stands ready without playing. Its busy flag is cleared even when no stream could
        // be opened, so a failed open never leaves the source busy.
        if (CTesSource* source = pausedSource)
        {
            if (OpenAndStart(owner, *source))
                SndPauseStream(source->stream, 1);
            source->busy = 0;
            pausedSource = nullptr;
        }
        if (CTesSource* source = playingSource)
        {
            OpenAndStart(owner, *source);
            source->busy = 0;
            playingSource = nullptr;
        }
    }
    catch (const vyFatalException& error)
    {
        // Raised on the main thread by the next audio update.
        vyAudioEngine::Get().PostFatal(error.Text());
        // Any source still held when the error was thrown has its busy flag cleared and is
        // dropped, so no source stays busy after a failed pass.
        if (pausedSource)
            pausedSource->busy = 0;
        if (playingSource)
            playingSource->busy = 0;
        pausedSource = playingSource = nullptr;
    }
    // Cleared last, after both pointers are reset, so Kick and WaitForPass only see the pass as
    // over once it has finished with its sources.
    owner.running = 0;
    return true;
}

CMilesDriver::CMilesDriver()
{
    // Every slot starts as "Common/" until SetFolder replaces it.
    for (auto& folder : folders)
        std::strcpy(folder, "Common/");
}

CMilesDriver* CMilesDriver::Create()
{
    auto* driver = new CMilesDriver;
    driver->procedure = new CMilesStreamAccess(*driver);
    driver->worker = NiLoopedThread::Create(driver->procedure, 0xFFFFFFFFu);
    if (driver->worker)
    {
        driver->worker->SetPriority(NiThread::NORMAL);
        NiProcessorAffinity affinity;
        // The worker is pinned to the processor of value 4 only when that bit is in the process
        // mask; otherwise no affinity is set.
        const uint32_t mask = 4u & NiThread::GetProcessAffinityMask();
        if (mask)
        {
            affinity.m_uiProcessorMask = mask;
            driver->worker->SetThreadAffinity(affinity);
        }
        driver->worker->Resume();
    }
    driver->running = 0;
    return driver;
}

CMilesDriver::~CMilesDriver()
{
    Shutdown();
}

SndDriver* CMilesDriver::OpenDriver(int rate, int bits, int channels, uint32_t flags)
{
    driver = SndOpenDriver(rate, bits, channels, flags);
    if (driver)
        for (int i = 0; i < kPoolSize; ++i)
            pool.push_back(SndAllocateSample(driver));
    return driver;
}

SampleHandle* CMilesDriver::TakeSampleHandle()
{
    if (pool.empty())
        return nullptr;
    SampleHandle* handle = pool.back();
    pool.pop_back();
    return handle;
}

void CMilesDriver::ReturnSampleHandle(SampleHandle* handle)
{
    // Handles are pooled again only while a driver is open; after Shutdown the driver is null and
    // returned handles are dropped.
    if (handle && driver)
        pool.push_back(handle);
}

void CMilesDriver::SetFolder(int slot, const char* folder)
{
    if (slot >= 0 && slot < kFolderCount)
        SndSetFolder(folders[slot], folder);
}

StreamHandle* CMilesDriver::OpenStream(const SoundDbRef* ref)
{
    if (!driver || !ref)
        return nullptr;
    CFileManager* loader = CFileManager::GetInstance();
    const int slot = FolderSlot(ref->entry->kind);
    const char* folder = slot < 0 ? CFileManager::GetCommonFolder() : folders[slot];
    char path[512];
    // Example: root "Data/", folder "Common/", name "bgm01" gives
    // "Data/Common/Sound/Stream/MP3/bgm01.mp3". Without a loader the root part is empty.
    const int written = std::snprintf(path, sizeof(path), "%s%sSound/Stream/MP3/%s.mp3",
                                      loader ? loader->GetRoot() : "", folder, ref->entry->name);
    // A failed or cut-off path yields no stream, so a truncated name is never opened.
    if (written < 0 || size_t(written) >= sizeof(path))
        return nullptr;
    return SndOpenStream(driver, path, 0);
}

void CMilesDriver::QueueStart(CTesSource* source)
{
    // Only sources of kind 1 are queued. The busy flag stays set until a pass or Shutdown clears
    // it.
    if (!source || source->kind != 1)
        return;
    startQueue.push_back(source);
    source->busy = 1;
}

void CMilesDriver::QueuePausedStart(CTesSource* source)
{
    if (!source || source->kind != 1)
        return;
    pausedQueue.push_back(source);
    source->busy = 1;
    source->status = SOURCE_PAUSED;
}

bool CMilesDriver::IsQueued(const CTesSource* source) const
{
    return std::find(startQueue.begin(), startQueue.end(), source) != startQueue.end() ||
           std::find(pausedQueue.begin(), pausedQueue.end(), source) != pausedQueue.end();
}

void CMilesDriver::Kick()
{
    // While a pass runs, Kick hands nothing over and the queues wait for a later Kick.
    if (running.load() || !worker || !procedure)
        return;
    bool moved = false;
    if (!pausedQueue.empty())
    {
        procedure->pausedSource = pausedQueue.front();
        pausedQueue.pop_front();
        moved = true;
    }
    if (!startQueue.empty())
    {
        procedure->playingSource = startQueue.front();
        startQueue.pop_front();
        moved = true;
    }
    if (moved)
    {
        // The flag is set before the loop starts, so the pass's final store of 0 always comes
        // after this store.
        running = 1;
        worker->DoLoop();
    }
}

void CMilesDriver::WaitForPass()
{
    // There is no timeout: the wait yields until the worker clears running.
    while (running.load())
        std::this_thread::yield();
}

void CMilesDriver::Shutdown()
{
    if (driver)
    {
        // A pass under way may still be opening a stream on the driver: it
        // ends before the driver closes, since closing deletes every handle
        // the pass could be using.
        WaitForPass();
        SndCloseDriver(driver);
        driver = nullptr;
    }
    pool.clear();
    // Sources still queued will never get a pass, so their busy flags are cleared here.
    for (CTesSource* s : startQueue)
        s->busy = 0;
    for (CTesSource* s : pausedQueue)
        s->busy = 0;
    startQueue.clear();
    pausedQueue.clear();
    if (worker)
    {
        delete worker; // waits for the pass under way, then ends the thread
        worker = nullptr;
    }
    // The procedure is deleted only after the worker thread, which calls into it, is gone.
    delete procedure;
    procedure = nullptr;
}
