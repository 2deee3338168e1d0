#pragma once
// The asynchronous data loader as the game's loading classes see it: a
// request names a data name and a completion callback object; the loader
// asks the callback for a buffer once the file's size is known and hands it
// the bytes afterwards, both on the pumping (main) thread.
//
// Only the part of the loader that its callers use is declared here; the
// loader itself supplies the instance (tests install a fake of their own).
#include <cstdint>

class CCallBackObjectBase;
class NiStream;

// One request as the callbacks see it.
struct CFileRequest
{
    uint32_t uiSize = 0;          // file size in bytes, known when RequestBuffer runs
    uint8_t* pucBuffer = nullptr; // destination the owner supplies in RequestBuffer
    uint32_t uiReadCount = 0;     // bytes delivered when Parse runs
    uintptr_t uiUserWord = 0;     // the requester's word, handed back unchanged
    NiStream* pkStream = nullptr;
    CCallBackObjectBase* pkCallback = nullptr;
};

class CFileManager
{
public:
    virtual ~CFileManager() = default;

    // The loader, or null before it exists.
    static CFileManager* GetInstance() { return s_pkInstance; }

    // 1 when queued; 0, and nothing queued, for an empty name, a null
    // callback object or a loader that is not running.
    virtual int RequestLoad(const char* pcName, CCallBackObjectBase* pkCallback,
                            uintptr_t uiUserWord) = 0;
    // Queues as RequestLoad, then pumps until the request's operations have run.
    virtual void LoadNow(const char* pcName, CCallBackObjectBase* pkCallback,
                         uintptr_t uiUserWord) = 0;
    // Pumps until no request of the callback object is outstanding.
    virtual int WaitForCallback(CCallBackObjectBase* pkCallback) = 0;
    // Requests of the callback object that have not been taken yet are
    // dropped; their operations are never called.
    virtual void CancelRequestsOf(CCallBackObjectBase* pkCallback) = 0;

protected:
    static void SetInstance(CFileManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CFileManager* s_pkInstance = nullptr;
};

// Completion callback of a load request.
class CCallBackObjectBase
{
public:
    virtual bool RequestBuffer(CFileRequest& kRequest) = 0;
    virtual void Parse(CFileRequest& kRequest) = 0;

    // An owner that goes away first is never called back.
    virtual ~CCallBackObjectBase()
    {
        if (CFileManager* pkLoader = CFileManager::GetInstance())
            pkLoader->CancelRequestsOf(this);
    }
};

// The callback object a loading class embeds: two of the owner's member
// operations, called with the request.
template <class T>
class CCallBackObject : public CCallBackObjectBase
{
public:
    using Handler = bool (T::*)(CFileRequest&);
    using ParseHandler = void (T::*)(CFileRequest&);

    CCallBackObject(T* pkOwner, Handler pfnBuffer, ParseHandler pfnParse)
        : m_pkOwner(pkOwner), m_pfnBuffer(pfnBuffer), m_pfnParse(pfnParse)
    {
    }

    bool RequestBuffer(CFileRequest& kRequest) override
    {
        return (m_pkOwner->*m_pfnBuffer)(kRequest);
    }
    void Parse(CFileRequest& kRequest) override { (m_pkOwner->*m_pfnParse)(kRequest); }

private:
    T* m_pkOwner;
    Handler m_pfnBuffer;
    ParseHandler m_pfnParse;
};
