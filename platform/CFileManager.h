#pragma once
// The asynchronous data loader.  A manager asks for a data name and hands a
// completion callback object; the worker thread finds and reads the file,
// and the pumping thread (the main thread in the game) calls the owner back
// twice: once for a buffer of the file's size, once to parse the bytes.
//
// Data names: "$/..." is looked up under the language folder, any other
// name under "Common/"; a name with no "." anywhere gets ".l".  A name that
// would reach outside the mounts (absolute, a drive, "..") is never opened
// and is reported missing.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/core/system/NiCriticalSection.h"
#include "engine/core/system/NiThread.h"

class NiFile;
class NiStream;
class CCallBackObjectBase;

// Request states.
enum : uint32_t
{
    FILE_REQUEST_FREE = 0,
    FILE_REQUEST_QUEUED = 1,
    FILE_REQUEST_MISSING = 2,
    FILE_REQUEST_FOUND = 3,
    FILE_REQUEST_BUFFERED = 4,
    FILE_REQUEST_READ = 5,
    FILE_REQUEST_CANCELLED = 6,
};

struct CFileRequest
{
    static constexpr uint32_t kPathCapacity = 260;

    char dataPath[kPathCapacity];
    char overridePath[kPathCapacity];
    uint32_t size;
    uintptr_t userWord; // the caller's word, handed back unchanged
    void* buffer;
    NiStream* stream;
    uint32_t readCount;
    uint32_t readOffset;
    uint32_t state;
    CCallBackObjectBase* callback;
    uint32_t attempt; // 0: override path next, 1: data path next

    // Bookkeeping of this loader (cleared with the record).
    uint64_t serial; // which request the record serves now
    bool unsafe;     // the name may not be opened: both attempts fail
    bool inCallback; // an owner's operation is running on it
    bool withdrawn;  // its owner went away during that operation
};

// The owner's side of a request.  Destroying the object withdraws its
// records without calling it back (it waits only while the worker reads
// into a buffer it supplied).
class CCallBackObjectBase
{
public:
    CCallBackObjectBase() = default;
    CCallBackObjectBase(const CCallBackObjectBase&) = delete;
    CCallBackObjectBase& operator=(const CCallBackObjectBase&) = delete;
    virtual ~CCallBackObjectBase() { Withdraw(); }

    // Withdraws every record of this object without calling it back; waits
    // only while the worker reads into a buffer it supplied.  A class that
    // derives from this one and owns the buffers calls it in its own
    // destructor, before the buffers go.
    void Withdraw();

    // Set record.buffer to at least record.size bytes and answer true, or
    // answer false to decline.  A missing file comes here with size 0 (the
    // answer is ignored).
    virtual bool RequestBuffer(CFileRequest& record) = 0;
    // Parse record.readCount bytes at record.buffer (the buffer stays the
    // owner's).
    virtual void Parse(CFileRequest& record) = 0;
};

template <class T>
class CCallBackObject : public CCallBackObjectBase
{
public:
    using BufferHandler = bool (T::*)(CFileRequest&);
    using ParseHandler = void (T::*)(CFileRequest&);

    CCallBackObject(T* owner, BufferHandler bufferHandler, ParseHandler parseHandler)
        : owner(owner), bufferHandler(bufferHandler), parseHandler(parseHandler)
    {
    }

    bool RequestBuffer(CFileRequest& record) override
    {
        return owner && bufferHandler ? (owner->*bufferHandler)(record) : false;
    }
    void Parse(CFileRequest& record) override
    {
        if (owner && parseHandler)
            (owner->*parseHandler)(record);
    }

    T* owner;
    BufferHandler bufferHandler;
    ParseHandler parseHandler;
};

class CErrCallBackObjectBase
{
public:
    virtual ~CErrCallBackObjectBase() = default;
    virtual void OnError(CFileRequest& record) = 0;
};

template <class T>
class CErrCallBackObject : public CErrCallBackObjectBase
{
public:
    using Handler = void (T::*)(CFileRequest&);
    CErrCallBackObject(T* owner, Handler handler) : owner(owner), handler(handler) {}
    void OnError(CFileRequest& record) override
    {
        if (owner && handler)
            (owner->*handler)(record);
    }
    T* owner;
    Handler handler;
};

// Stream-like readers of the loader.
class EzStreamBase
{
public:
    virtual ~EzStreamBase() = default;
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t count) { return 0; }
    virtual void Seek(uint32_t offset) { position = offset; }
    virtual uint32_t Tell() { return position; }
    virtual uint32_t GetSize() { return 0; }
    virtual void Reset() { position = 0; }

protected:
    uint32_t position = 0;
};

class CFileIO_base : public EzStreamBase
{
public:
    virtual bool Open(const char* path) = 0;
    virtual void Close() { Reset(); }
    virtual bool IsQuery() const { return false; }
};

// The worker's reader over one engine file.
class CFileIO_PC : public CFileIO_base
{
public:
    ~CFileIO_PC() override;
    uint32_t Read(void* buffer, uint32_t count) override;
    void Seek(uint32_t offset) override;
    uint32_t GetSize() override;
    // Position 0 and the file deleted.
    void Reset() override;
    // Deletes any file held, then opens the path for reading (32,768-byte
    // buffer): through the engine's file hooks, or straight from disk when
    // directDisk is set.  False (nothing held) when the file is not good.
    bool Open(const char* path) override;
    void Close() override;

    bool directDisk = false;

private:
    NiFile* file = nullptr;
};

// A fixed list of record pointers (at most the number of records).
class CFileRequestList
{
public:
    static constexpr uint32_t kCapacity = 50;
    uint32_t Count() const { return count; }
    bool Empty() const { return count == 0; }
    CFileRequest* Front() const { return count ? items[0] : nullptr; }
    CFileRequest* At(uint32_t i) const { return items[i]; }
    void PushBack(CFileRequest* record);
    bool Remove(CFileRequest* record);
    bool Contains(const CFileRequest* record) const;
    void Clear() { count = 0; }

private:
    CFileRequest* items[kCapacity] = {};
    uint32_t count = 0;
};

// The worker: 50 request records, three lists and the thread that finds and
// reads files.
class CFileAccess : public NiThreadProcedure
{
public:
    static constexpr uint32_t kRecordCount = 50;
    // The worker parses scene files (a deep call chain): far more stack than
    // a plain reader would need.
    static constexpr uint32_t kStackSize = 4u << 20;

    CFileAccess();
    ~CFileAccess() override;

    uint32_t ThreadProcedure(NiThread* thread) override;

    enum StepResult
    {
        STEP_IDLE = 0,    // the queue was empty
        STEP_WAITING = 1, // the front record waits for the pumping thread
        STEP_MOVED = 2,
    };
    // One round of the worker (also used by tests to step it by hand).
    int Step();

    // Something changed that a waiting thread may care about: a record was
    // queued, handed to the pumping thread or answered by it.
    void Signal();
    uint64_t Events() const { return events.load(); }
    // Waits until an event after `seen` or for at most a millisecond.
    void WaitForEvent(uint64_t seen);

    void Lock() { lock.Lock(); }
    void Unlock() { lock.Unlock(); }
    NiCriticalSection& GetLock() { return lock; }

    NiThread* thread = nullptr;
    CFileRequestList freeList, queue, mainThreadList;
    CFileRequest records[kRecordCount];
    std::atomic<bool> running{true};
    CFileIO_base* reader = nullptr;

    // A fatal error met on the worker, raised by the next pump.
    char fatalText[256] = {};
    std::atomic<bool> fatalPending{false};

    static void ResetRecord(CFileRequest& record);
    // The free records count (taken under the lock).
    uint32_t FreeCount()
    {
        NiCriticalSectionLock guard(lock);
        return freeList.Count();
    }

private:
    bool OpenAttempt(CFileRequest& record, uint32_t attempt);
    NiCriticalSection lock;
    std::atomic<uint64_t> events{0};
    std::mutex eventMutex;
    std::condition_variable eventSignal;
};

// The one loader.
class CFileManager
{
public:
    static constexpr uint32_t kPathCapacity = CFileRequest::kPathCapacity;

    static CFileManager* Create();
    static void Destroy();
    static CFileManager* GetInstance();

    // Once: the root of every data path, the reader, the 50 free records,
    // and the worker thread (priority 0-6, an affinity mask or 0 for none).
    void Setup(uint32_t mode, const char* root, uint32_t priority, uint32_t affinity);
    // The same set-up without the worker thread: tests step the worker by
    // hand (Access().Step()).
    void SetupWithoutWorker(uint32_t mode, const char* root);
    bool IsSetUp() const;

    void SetLanguage(uint32_t index);
    const char* GetLanguageFolder() const { return languageFolder; }
    static const char* GetCommonFolder() { return "Common/"; }
    void SetOverrideRoot(const char* root);

    // The path of a data name without the default extension; false (an
    // empty destination) when it does not fit kPathCapacity characters.
    bool BuildDataPath(const char* name, char* destination) const;

    // 1 when queued, 0 otherwise.
    int RequestLoad(const char* name, CCallBackObjectBase* callback, uintptr_t userWord);
    int RequestLoadWithParam(const char* name, CCallBackObjectBase* callback, NiStream* stream,
                             uintptr_t userWord);
    // Queue, then wait until this request is parsed, declined or missing.
    int LoadNow(const char* name, CCallBackObjectBase* callback, uintptr_t userWord);
    int LoadNowWithParam(const char* name, CCallBackObjectBase* callback, NiStream* stream,
                         uintptr_t userWord);
    // Whether a load of the data name would find a file (either attempt),
    // asked without a request and without the not-found report: for data
    // that is optional, such as the compiled form of a script. False for a
    // name the loader would never open.
    bool DataExists(const char* name) const;
    // The path as it stands (only the default extension added) for both
    // attempts.
    int LoadPathNow(const char* path, CCallBackObjectBase* callback, uintptr_t userWord);

    // Runs the owners' operations for every record the worker handed over;
    // the result of the last one (1 buffer given, -1 declined, 2 parsed, -2
    // missing, -3 other), 0 when there was none.  A fatal error of the
    // worker is raised here.
    int Pump();
    // Pumps until every record is free; stops early when a pump returns a
    // negative result.
    void WaitAll();
    // Pumps until every record is free, whatever the pumps report: the wait
    // before managers that may still be called back are deleted. Records
    // whose owner's operation runs further up this call chain do not count.
    void WaitUntilIdle();
    // Pumps while a record of the callback waits for the pump or is read.
    int WaitForCallback(CCallBackObjectBase* callback);
    // Queued requests of the callback that are not found yet are dropped.
    void CancelRequestsOf(CCallBackObjectBase* callback);

    // The not-found report ("File Not Found!!\n%s", caption "FileManager").
    void OnFileError(CFileRequest& record);

    uint32_t GetMode() const { return mode; }
    const char* GetRoot() const { return root; }
    CFileAccess& Access();

private:
    CFileManager();
    ~CFileManager();

    // Takes a free record (pumping while none is free); null when a pump in
    // that wait went wrong.  Returns with the lock held on success.
    CFileRequest* TakeFreeRecord();
    int Queue(const char* name, bool asPath, CCallBackObjectBase* callback, NiStream* stream,
              uintptr_t userWord, uint64_t* serial);
    void WaitForRequest(uint64_t serial);
    bool BuildPath(const char* name, const char* prefix, char* destination, bool* unsafe) const;

    uint32_t mode = 1;
    char root[kPathCapacity] = {};
    char overrideRoot[kPathCapacity] = {};
    const char* languageFolder;
    CErrCallBackObjectBase* errorCallback = nullptr;
    CErrCallBackObject<CFileManager> embeddedError;
    std::atomic<uint64_t> nextSerial{1};
};
