/*
 * Loads game files on a worker thread and hands each result back to whichever thread calls Pump.
 * Records come from a fixed pool and move from the free list to the worker queue, then to the
 * main-thread list, under one shared lock. The worker opens the front record, trying the override
 * path and then the data path. Pump asks the record's owner for a buffer; the worker reads into
 * it, and Pump then hands the record to Parse. An event counter with a condition variable wakes
 * anyone waiting, and an owner must call Withdraw before it goes away.
 */
#include "platform/CFileManager.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Src/VeylithLite/vyFileSystem.h"
#include "Src/VeylithLite/vySystem.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiSystem.h"

namespace
{

// SetLanguage picks one of these by index and the constructor starts with the first; a path
// beginning "$/" is put under the chosen folder.
constexpr const char* kLanguageFolders[] = {"JP/", "EN/", "US/", "IT/", "GE/", "FR/", "SP/", "KR/"};
// Buffer size handed to NiFile whenever the reader opens a file.
constexpr uint32_t kReaderBufferSize = 32768;

// Only the facade lives here; the worker state lives in TheAccess so that Destroy leaves it in
// place.
CFileManager* g_manager = nullptr;

// The worker and its records exist for the whole process, so that a
// callback object destroyed at any time can still withdraw its records.
CFileAccess& TheAccess()
{
    // Allocated once and never deleted, so no destructor runs at exit while records may still be
    // touched.
    static CFileAccess* access = new CFileAccess;
    return *access;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Copies `parts` one after the other; false when they do not fit.
bool Join(char* out, size_t capacity, std::initializer_list<const char*> parts)
{
    // Uses ">=" so one byte always stays free for the terminator: with capacity 8, "ab" plus
    // "cdef" gives "abcdef" (6 bytes), while adding "xy" would reach 8 and empty the output.
    size_t used = 0;
    for (const char* part : parts)
    {
        const size_t length = std::strlen(part);
        if (used + length >= capacity)
        {
            out[0] = '\0';
            return false;
        }
        std::memcpy(out + used, part, length);
        used += length;
    }
    out[used] = '\0';
    return true;
}

// Adds the default extension when the path holds no "." at all.
bool AddDefaultExtension(char* path, size_t capacity)
{
    // A dot anywhere counts, including one in a folder name, so "dir.v/file" gets no extension.
    if (std::strchr(path, '.'))
        return true;
    const size_t length = std::strlen(path);
    // Needs room for two characters plus the terminator; the three-byte copy also writes that
    // terminator.
    if (length + 2 >= capacity)
        return false;
    std::memcpy(path + length, ".l", 3);
    return true;
}

} // namespace

// ------------------------------------------------------------ lists

void CFileRequestList::PushBack(CFileRequest* record)
{
    // Once count reaches kCapacity, further records are not added.
    if (count < kCapacity)
        items[count++] = record;
}

bool CFileRequestList::Remove(CFileRequest* record)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (items[i] == record)
        {
            // Shifting the rest down keeps the remaining records in their original order.
            std::memmove(items + i, items + i + 1, sizeof(items[0]) * (count - i - 1));
            --count;
            return true;
        }
    }
    return false;
}

bool CFileRequestList::Contains(const CFileRequest* record) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (items[i] == record)
            return true;
    return false;
}

// ------------------------------------------------------------ reader

CFileIO_PC::~CFileIO_PC()
{
    Reset();
}

uint32_t CFileIO_PC::Read(void* buffer, uint32_t count)
{
    if (!file)
        return 0;
    // position advances by the bytes actually read, not the bytes asked for.
    const uint32_t got = file->Read(buffer, count);
    position += got;
    return got;
}

void CFileIO_PC::Seek(uint32_t offset)
{
    if (file)
        file->Seek(int32_t(offset), NiFile::SEEK_START_ORIGIN);
    // position is set even when no file is open.
    position = offset;
}

uint32_t CFileIO_PC::GetSize()
{
    return file ? file->GetFileSize() : 0;
}

void CFileIO_PC::Reset()
{
    position = 0;
    delete file;
    file = nullptr;
}

bool CFileIO_PC::Open(const char* path)
{
    Reset();
    // directDisk opens the file as a plain NiFile; otherwise OpenFile is used. A file that is not
    // good is deleted, so failure always leaves file null.
    NiFile* opened = directDisk ? new NiFile(path, NiFile::READ_ONLY, kReaderBufferSize)
                                : NiFile::OpenFile(path, NiFile::READ_ONLY, kReaderBufferSize);
    if (opened && !opened->IsGood())
    {
        delete opened;
        opened = nullptr;
    }
    file = opened;
    return file != nullptr;
}

void CFileIO_PC::Close()
{
    Reset();
}

// ------------------------------------------------------------ worker

CFileAccess::CFileAccess()
{
    // Records start zeroed here, but they only join the free list in SetupWithoutWorker.
    for (CFileRequest& record : records)
        ResetRecord(record);
}

CFileAccess::~CFileAccess()
{
    delete reader;
}

void CFileAccess::ResetRecord(CFileRequest& record)
{
    std::memset(&record, 0, sizeof(record));
}

bool CFileAccess::OpenAttempt(CFileRequest& record, uint32_t attempt)
{
    // Attempt 0 uses the override path and any later attempt uses the data path.
    const char* path = attempt == 0 ? record.overridePath : record.dataPath;
    if (record.stream)
    {
        // Straight from disk on the override attempt, through the file hooks
        // on the data attempt; either records "Cannot open file." when it
        // finds nothing.
        return attempt == 0 ? record.stream->LoadDirect(path) : record.stream->Load(path);
    }
    // The direct-disk choice is made on each attempt, and only when the reader is a CFileIO_PC.
    if (auto* pc = dynamic_cast<CFileIO_PC*>(reader))
        pc->directDisk = attempt == 0;
    return reader && reader->Open(path);
}

void CFileAccess::Signal()
{
    {
        std::lock_guard<std::mutex> guard(eventMutex);
        // The counter rises under the mutex, so a waiter that read the count earlier sees a
        // different value and cannot sleep through this signal.
        ++events;
    }
    eventSignal.notify_all();
}

void CFileAccess::WaitForEvent(uint64_t seen)
{
    std::unique_lock<std::mutex> guard(eventMutex);
    // Sleeps at most one millisecond. Callers read Events before checking their condition, so a
    // signal that lands in between makes the predicate true at once.
    eventSignal.wait_for(guard, std::chrono::milliseconds(1),
                         [&] { return events.load() != seen; });
}

int CFileAccess::Step()
{
    // Each call handles only the front record and returns STEP_IDLE, STEP_MOVED or STEP_WAITING.
    lock.Lock();
    CFileRequest* record = queue.Front();
    if (!record)
    {
        lock.Unlock();
        return STEP_IDLE;
    }
    int result = STEP_MOVED;
    bool handed = false;
    bool closeReader = false;
    switch (record->state)
    {
    case FILE_REQUEST_QUEUED:
    {
        // Copied under the lock so that the slow open can run unlocked.
        const uint32_t attempt = record->attempt;
        const bool unsafe = record->unsafe;
        lock.Unlock();
        bool found = false;
        // An unsafe record is never opened; it simply uses up its attempts and ends as missing.
        if (!unsafe)
        {
            try
            {
                found = OpenAttempt(*record, attempt);
            }
            catch (const vyFatalException& error)
            {
                // The text is kept and fatalPending is raised, so that Pump reports the error on
                // the pumping thread.
                std::snprintf(fatalText, sizeof(fatalText), "%s", error.Text());
                fatalPending = true;
                found = false;
            }
        }
        lock.Lock();
        // Withdraw or CancelRequestsOf changed the state, but the record is still in the queue, so
        // the default case frees it on the next call. Only a reader-based open leaves anything to
        // close.
        if (record->state != FILE_REQUEST_QUEUED)
        {
            // Cancelled while the file was looked for: the next round drops it.
            closeReader = found && !record->stream;
        }
        else if (found)
        {
            // A stream record takes its object count and a file takes its size. The record stays
            // at the front of the queue, so the worker returns STEP_WAITING until Pump answers.
            record->size = record->readCount =
                record->stream ? record->stream->GetObjectCount() : reader->GetSize();
            record->state = FILE_REQUEST_FOUND;
            mainThreadList.PushBack(record);
            handed = true;
        }
        else if (++record->attempt >= 2)
        {
            // It leaves the queue before being handed over, so the worker moves on to the next
            // record.
            queue.Remove(record);
            record->state = FILE_REQUEST_MISSING;
            if (record->stream)
                record->size = record->readCount = 0;
            mainThreadList.PushBack(record);
            handed = true;
        }
        break;
    }
    case FILE_REQUEST_FOUND:
        // The pumping thread has not answered yet.
        result = STEP_WAITING;
        break;
    case FILE_REQUEST_BUFFERED:
        // A stream was already loaded during the open, so no read is needed.
        if (record->stream)
        {
            record->state = FILE_REQUEST_READ;
            mainThreadList.PushBack(record);
            queue.Remove(record);
            handed = true;
        }
        else if (record->buffer)
        {
            // The read runs unlocked. While the worker thread exists, Withdraw waits on BUFFERED
            // records rather than freeing them, so the buffer stays valid.
            lock.Unlock();
            uint32_t got = 0;
            try
            {
                reader->Seek(record->readOffset);
                got = reader->Read(record->buffer, record->readCount);
            }
            catch (const vyFatalException& error)
            {
                std::snprintf(fatalText, sizeof(fatalText), "%s", error.Text());
                fatalPending = true;
            }
            lock.Lock();
            // got stays 0 when the read threw.
            record->readCount = got;
            record->state = FILE_REQUEST_READ;
            mainThreadList.PushBack(record);
            queue.Remove(record);
            closeReader = true;
            handed = true;
        }
        else
        {
            // An accepted record with no buffer is dropped without ever reaching Parse.
            queue.Remove(record);
            ResetRecord(*record);
            freeList.PushBack(record);
            closeReader = true;
        }
        break;
    // Cancelled records and any other state end up here and go back to the free list.
    default:
        queue.Remove(record);
        ResetRecord(*record);
        freeList.PushBack(record);
        closeReader = true;
        break;
    }
    lock.Unlock();
    // The reader is closed after the lock is released.
    if (closeReader && reader)
        reader->Close();
    // Wakes Pump, the waits and Withdraw, all of which watch the event counter.
    if (handed)
        Signal();
    return result;
}

uint32_t CFileAccess::ThreadProcedure(NiThread*)
{
    // An empty queue, or a front record waiting for its buffer, waits for
    // the next event (at most a millisecond) instead of spinning.
    while (running.load())
    {
        // Events is read before Step, so a signal raised during Step stops the wait from sleeping.
        const uint64_t seen = Events();
        if (Step() != STEP_MOVED)
            WaitForEvent(seen);
    }
    return 0;
}

// ------------------------------------------------------------ callbacks

void CCallBackObjectBase::Withdraw()
{
    // Repeats its scan until none of this owner's records is being read by the worker.
    CFileAccess& access = TheAccess();
    access.Lock();
    for (;;)
    {
        bool reading = false;
        for (CFileRequest& record : access.records)
        {
            if (record.callback != this || record.state == FILE_REQUEST_FREE)
                continue;
            // The owner's operation is running right now: withdrawn makes Pump treat its answer as
            // a refusal, or skip the missing-file notice.
            if (record.inCallback)
            {
                record.withdrawn = true;
                continue;
            }
            switch (record.state)
            {
            // The record stays in the queue as cancelled, and the worker frees it on its next
            // step.
            case FILE_REQUEST_QUEUED:
                record.state = FILE_REQUEST_CANCELLED;
                record.callback = nullptr;
                break;
            // The record is still at the queue front, where the worker will find it cancelled and
            // free it.
            case FILE_REQUEST_FOUND:
                access.mainThreadList.Remove(&record);
                record.state = FILE_REQUEST_CANCELLED;
                record.callback = nullptr;
                break;
            // Without a thread nothing can be reading, so the record is freed here.
            case FILE_REQUEST_BUFFERED:
                // The worker may be reading into the owner's buffer.
                if (access.thread)
                    reading = true;
                else
                {
                    access.queue.Remove(&record);
                    CFileAccess::ResetRecord(record);
                    access.freeList.PushBack(&record);
                }
                break;
            case FILE_REQUEST_READ:
            case FILE_REQUEST_MISSING:
                access.mainThreadList.Remove(&record);
                CFileAccess::ResetRecord(record);
                access.freeList.PushBack(&record);
                break;
            default: record.callback = nullptr; break;
            }
        }
        if (!reading)
            break;
        // Waits for the worker to finish the read and hand the record over as READ; the next pass
        // removes it from the main-thread list.
        const uint64_t seen = access.Events();
        access.Unlock();
        access.WaitForEvent(seen);
        access.Lock();
    }
    access.Unlock();
    access.Signal();
}

// ------------------------------------------------------------ manager

CFileManager::CFileManager()
    : languageFolder(kLanguageFolders[0]), embeddedError(this, &CFileManager::OnFileError)
{
}

CFileManager::~CFileManager()
{
    CFileAccess& access = TheAccess();
    // Clearing running ends ThreadProcedure after its current step. The thread is joined before
    // the reader is deleted.
    access.running = false;
    if (access.thread)
    {
        access.thread->WaitForCompletion();
        delete access.thread;
    }
    access.Lock();
    access.thread = nullptr;
    delete access.reader;
    access.reader = nullptr;
    access.Unlock();
}

CFileManager* CFileManager::Create()
{
    // Later calls return the same instance.
    if (!g_manager)
        g_manager = new CFileManager;
    return g_manager;
}

void CFileManager::Destroy()
{
    delete g_manager;
    g_manager = nullptr;
}

CFileManager* CFileManager::GetInstance()
{
    return g_manager;
}

CFileAccess& CFileManager::Access()
{
    return TheAccess();
}

bool CFileManager::IsSetUp() const
{
    return TheAccess().reader != nullptr;
}

void CFileManager::Setup(uint32_t setupMode, const char* setupRoot, uint32_t priority,
                         uint32_t affinity)
{
    CFileAccess& access = TheAccess();
    // A reader's presence marks the manager as set up (see IsSetUp), so a second Setup does
    // nothing.
    if (access.reader)
        return;
    SetupWithoutWorker(setupMode, setupRoot);
    // When thread creation fails, the manager stays set up without a worker.
    access.thread = NiThread::Create(&access, CFileAccess::kStackSize);
    if (access.thread)
    {
        if (affinity)
        {
            NiProcessorAffinity mask;
            mask.m_uiProcessorMask = affinity;
            access.thread->SetThreadAffinity(mask);
        }
        access.thread->SetPriority(priority);
        access.thread->Resume();
    }
}

void CFileManager::SetupWithoutWorker(uint32_t setupMode, const char* setupRoot)
{
    CFileAccess& access = TheAccess();
    if (access.reader)
        return;
    // A null root becomes the empty string.
    std::snprintf(root, sizeof(root), "%s", setupRoot ? setupRoot : "");
    access.Lock();
    access.reader = new CFileIO_PC;
    access.freeList.Clear();
    access.queue.Clear();
    access.mainThreadList.Clear();
    // Under the lock, every record is zeroed and put back in the free list.
    for (CFileRequest& record : access.records)
    {
        CFileAccess::ResetRecord(record);
        access.freeList.PushBack(&record);
    }
    access.fatalPending = false;
    access.running = true;
    access.Unlock();
    mode = setupMode;
    // By default a missing file opens a message box through OnFileError.
    errorCallback = &embeddedError;
}

void CFileManager::SetLanguage(uint32_t index)
{
    // An index past the end keeps the current folder.
    if (index < sizeof(kLanguageFolders) / sizeof(kLanguageFolders[0]))
        languageFolder = kLanguageFolders[index];
}

void CFileManager::SetOverrideRoot(const char* text)
{
    std::snprintf(overrideRoot, sizeof(overrideRoot), "%s", text ? text : "");
}

bool CFileManager::BuildPath(const char* name, const char* prefix, char* destination,
                             bool* unsafe) const
{
    destination[0] = '\0';
    // A colon anywhere marks a full path, so the data-name check is skipped and the request is
    // always marked unsafe.
    if (std::strchr(name, ':'))
    {
        // A full path is used as it stands, which can never be a data name.
        *unsafe = true;
        return Join(destination, kPathCapacity, {name});
    }
    // One leading separator is dropped: "/$/a.bin" becomes "$/a.bin", which builds to prefix +
    // languageFolder + "a.bin".
    if (IsSeparator(name[0]))
        ++name;
    if (name[0] == '$' && name[1] == '/')
    {
        *unsafe = *unsafe || !vyIsSafeDataName(name + 2);
        return Join(destination, kPathCapacity, {prefix, languageFolder, name + 2});
    }
    *unsafe = *unsafe || !vyIsSafeDataName(name);
    return Join(destination, kPathCapacity, {prefix, GetCommonFolder(), name});
}

bool CFileManager::BuildDataPath(const char* name, char* destination) const
{
    // The unsafe result is ignored here.
    bool unsafe = false;
    if (!name || !destination)
        return false;
    return BuildPath(name, root, destination, &unsafe);
}

bool CFileManager::DataExists(const char* name) const
{
    if (!name || !name[0])
        return false;
    char dataPath[kPathCapacity];
    char overridePath[kPathCapacity];
    bool unsafe = false;
    // Fails when either path does not fit or either path is unsafe.
    if (!BuildPath(name, root, dataPath, &unsafe) ||
        !BuildPath(name, overrideRoot, overridePath, &unsafe) ||
        !AddDefaultExtension(dataPath, kPathCapacity) ||
        !AddDefaultExtension(overridePath, kPathCapacity) || unsafe)
        return false;
    // The same two places the worker tries: the override straight from disk,
    // then the data path through the engine's file hooks.
    return NiFile::DefaultFileExists(overridePath, NiFile::READ_ONLY) ||
           NiFile::Exists(dataPath, NiFile::READ_ONLY);
}

void CFileManager::OnFileError(CFileRequest& record)
{
    char text[512];
    // Only the data path is shown, not the override path.
    std::snprintf(text, sizeof(text), "File Not Found!!\n%s", record.dataPath);
    NiMessageBox(text, "FileManager");
}

CFileRequest* CFileManager::TakeFreeRecord()
{
    CFileAccess& access = TheAccess();
    access.Lock();
    // When no record is free, pumping lets records finish. A negative Pump result gives up and
    // returns with the lock released.
    while (access.freeList.Empty())
    {
        const uint64_t seen = access.Events();
        access.Unlock();
        if (Pump() < 0)
            return nullptr;
        access.WaitForEvent(seen);
        access.Lock();
    }
    // Returns with the access lock still held; Queue releases it once the record is filled in.
    CFileRequest* record = access.freeList.Front();
    access.freeList.Remove(record);
    return record;
}

int CFileManager::Queue(const char* name, bool asPath, CCallBackObjectBase* callback,
                        NiStream* stream, uintptr_t userWord, uint64_t* serial)
{
    CFileAccess& access = TheAccess();
    if (!name || !name[0] || !callback || !access.reader)
        return 0;
    // Paths are built before a record is taken: a name too long for the
    // fields is refused rather than cut.
    char dataPath[kPathCapacity];
    char overridePath[kPathCapacity];
    bool unsafe = false;
    bool fits;
    if (asPath)
    {
        // A path request uses the name as both paths, and the check covers the whole name.
        unsafe = !vyIsSafeDataName(name);
        fits = Join(dataPath, kPathCapacity, {name}) && Join(overridePath, kPathCapacity, {name});
    }
    else
    {
        fits = BuildPath(name, root, dataPath, &unsafe) &&
               BuildPath(name, overrideRoot, overridePath, &unsafe);
    }
    // The extension is added after both paths are built, and it must also fit.
    fits = fits && AddDefaultExtension(dataPath, kPathCapacity) &&
           AddDefaultExtension(overridePath, kPathCapacity);
    if (!fits)
        return 0;

    CFileRequest* record = TakeFreeRecord();
    if (!record)
        return 0;
    std::memcpy(record->dataPath, dataPath, sizeof(dataPath));
    std::memcpy(record->overridePath, overridePath, sizeof(overridePath));
    record->userWord = userWord;
    record->stream = stream;
    record->state = FILE_REQUEST_QUEUED;
    record->unsafe = unsafe;
    // The serial lets WaitForRequest follow this request until its record is zeroed on release.
    record->serial = nextSerial++;
    if (serial)
        *serial = record->serial;
    access.queue.PushBack(record);
    record->callback = callback;
    // mode is the first attempt: 0 tries the override path first, 1 goes straight to the data
    // path.
    record->attempt = mode;
    access.Unlock();
    // Wakes the worker so it sees the new queue entry.
    access.Signal();
    return 1;
}

int CFileManager::RequestLoad(const char* name, CCallBackObjectBase* callback, uintptr_t userWord)
{
    return Queue(name, false, callback, nullptr, userWord, nullptr);
}

int CFileManager::RequestLoadWithParam(const char* name, CCallBackObjectBase* callback,
                                       NiStream* stream, uintptr_t userWord)
{
    return Queue(name, false, callback, stream, userWord, nullptr);
}

void CFileManager::WaitForRequest(uint64_t serial)
{
    CFileAccess& access = TheAccess();
    // The request is still pending while any record carries its serial; release zeroes the record.
    auto pending = [&]
    {
        NiCriticalSectionLock guard(access.GetLock());
        for (const CFileRequest& record : access.records)
            if (record.serial == serial)
                return true;
        return false;
    };
    for (;;)
    {
        const uint64_t seen = access.Events();
        if (!pending())
            break;
        // Pumping on this thread lets the record move through its owner's operations.
        Pump();
        access.WaitForEvent(seen);
    }
}

int CFileManager::LoadNow(const char* name, CCallBackObjectBase* callback, uintptr_t userWord)
{
    return LoadNowWithParam(name, callback, nullptr, userWord);
}

int CFileManager::LoadNowWithParam(const char* name, CCallBackObjectBase* callback,
                                   NiStream* stream, uintptr_t userWord)
{
    uint64_t serial = 0;
    const int queued = Queue(name, false, callback, stream, userWord, &serial);
    if (queued)
        WaitForRequest(serial);
    return queued;
}

int CFileManager::LoadPathNow(const char* path, CCallBackObjectBase* callback, uintptr_t userWord)
{
    uint64_t serial = 0;
    const int queued = Queue(path, true, callback, nullptr, userWord, &serial);
    if (queued)
        WaitForRequest(serial);
    return queued;
}

int CFileManager::Pump()
{
    CFileAccess& access = TheAccess();
    if (access.fatalPending.exchange(false))
        vyFatalError("%s", access.fatalText);

    int result = 0;
    bool answered = false;
    access.Lock();
    // Drains the whole list, so the return value reflects only the last record handled.
    while (CFileRequest* record = access.mainThreadList.Front())
    {
        access.mainThreadList.Remove(record);
        CCallBackObjectBase* callback = record->callback;
        // The owner's operations run with the lock released and the record
        // on no list: an operation may queue, wait or pump, and the worker
        // goes on meanwhile.
        switch (record->state)
        {
        case FILE_REQUEST_FOUND:
        {
            // inCallback lets Withdraw, HasBusyRecords and WaitForCallback recognise a record
            // whose owner's operation is running.
            record->inCallback = true;
            access.Unlock();
            bool accepted = callback && callback->RequestBuffer(*record);
            access.Lock();
            record->inCallback = false;
            if (record->withdrawn)
                accepted = false;
            // BUFFERED lets the worker read; CANCELLED makes it drop the record, which is still at
            // the queue front.
            record->state = accepted ? FILE_REQUEST_BUFFERED : FILE_REQUEST_CANCELLED;
            result = accepted ? 1 : -1;
            answered = true;
            break;
        }
        case FILE_REQUEST_READ:
            record->inCallback = true;
            access.Unlock();
            if (callback)
                callback->Parse(*record);
            access.Lock();
            // The record goes back to the free list after Parse.
            CFileAccess::ResetRecord(*record);
            access.freeList.PushBack(record);
            result = 2;
            break;
        case FILE_REQUEST_MISSING:
            record->inCallback = true;
            access.Unlock();
            if (errorCallback)
                errorCallback->OnError(*record);
            access.Lock();
            // The owner learns of the missing file through RequestBuffer with size 0, and its
            // answer is ignored.
            if (callback && !record->withdrawn)
            {
                record->size = 0;
                access.Unlock();
                callback->RequestBuffer(*record);
                access.Lock();
            }
            CFileAccess::ResetRecord(*record);
            access.freeList.PushBack(record);
            // Results are 1 accepted, -1 refused, 2 parsed, -2 missing, -3 other, and 0 when
            // nothing was waiting.
            result = -2;
            break;
        default:
            CFileAccess::ResetRecord(*record);
            access.freeList.PushBack(record);
            result = -3;
            break;
        }
    }
    access.Unlock();
    // Signals only after answering a found record, because that is what the worker is waiting for.
    if (answered)
        access.Signal();
    return result;
}

namespace
{
// Records whose owner's operation is running further up this call chain
// cannot finish before a wait returns: they do not count as busy.
bool HasBusyRecords(CFileAccess& access)
{
    // A record in a callback is never in the free list, so adding both counts nothing twice; the
    // pool is busy while that sum is below kRecordCount.
    uint32_t settled = access.freeList.Count();
    for (const CFileRequest& record : access.records)
        settled += record.inCallback ? 1 : 0;
    return settled < CFileAccess::kRecordCount;
}
} // namespace

void CFileManager::WaitAll()
{
    CFileAccess& access = TheAccess();
    access.Lock();
    while (HasBusyRecords(access))
    {
        const uint64_t seen = access.Events();
        access.Unlock();
        // Stops as soon as a pump reports a refusal or a missing file.
        if (Pump() < 0)
            return;
        access.WaitForEvent(seen);
        access.Lock();
    }
    access.Unlock();
}

void CFileManager::WaitUntilIdle()
{
    CFileAccess& access = TheAccess();
    // Without a worker only one pump runs, even if records stay queued.
    if (!access.thread)
    {
        // Without the worker nothing moves but what a pump hands over.
        Pump();
        return;
    }
    access.Lock();
    while (HasBusyRecords(access))
    {
        const uint64_t seen = access.Events();
        access.Unlock();
        Pump();
        access.WaitForEvent(seen);
        access.Lock();
    }
    access.Unlock();
}

int CFileManager::WaitForCallback(CCallBackObjectBase* callback)
{
    CFileAccess& access = TheAccess();
    auto pending = [&]
    {
        NiCriticalSectionLock guard(access.GetLock());
        for (const CFileRequest& record : access.records)
        {
            // Counts the owner's records still waiting for this thread or being read, and skips
            // any whose operation is already running.
            if (record.callback == callback && !record.inCallback &&
                (access.mainThreadList.Contains(&record) || record.state == FILE_REQUEST_BUFFERED))
                return true;
        }
        return false;
    };
    for (;;)
    {
        const uint64_t seen = access.Events();
        if (!pending())
            break;
        if (Pump() < 0)
            break;
        access.WaitForEvent(seen);
    }
    // Returns 0 whether the wait finished or a pump failed.
    return 0;
}

void CFileManager::CancelRequestsOf(CCallBackObjectBase* callback)
{
    CFileAccess& access = TheAccess();
    NiCriticalSectionLock guard(access.GetLock());
    // Only records still queued are cancelled; their callback is kept, and the worker frees them
    // later.
    for (uint32_t i = 0; i < access.queue.Count(); ++i)
    {
        CFileRequest* record = access.queue.At(i);
        if (record->callback == callback && record->state == FILE_REQUEST_QUEUED)
            record->state = FILE_REQUEST_CANCELLED;
    }
}
