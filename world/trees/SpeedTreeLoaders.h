#pragma once
// The forest's loaders and its build thread. The forest asks the loader for
// its texture scene file and its tree scene file (read into engine streams)
// and for its forest text; the text is handed to the forest on the main
// thread in the loader's pump, and the forest then builds itself on an
// engine thread running CSpeedTreeThread.
#include <cstdint>
#include <memory>

#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiThread.h"
#include "platform/CFileManager.h"

class CForest;

class CSpeedTreeThread : public NiThreadProcedure
{
public:
    explicit CSpeedTreeThread(CForest* pkForest) : m_pkForest(pkForest) {}
    ~CSpeedTreeThread() override = default;

    // Runs the forest's build: 1 when it succeeded, else 0. Running out of
    // memory on this thread is logged and answered with 0: nothing may
    // escape a thread procedure.
    uint32_t ThreadProcedure(NiThread* pkThread) override;
    CForest* GetForest() const { return m_pkForest; }

private:
    CForest* m_pkForest;
};

class CSTFLoader
{
public:
    CSTFLoader();
    virtual ~CSTFLoader();

    // A buffer one byte longer than the file, ending in a zero byte so the
    // reader can scan it as text (the previous text is freed first); false
    // for an empty file, which cancels the request.
    bool SupplyText(CFileRequest& kRequest);
    // Hands the text to the forest (the request's user word) and marks the
    // forest's load state 2; the reader's result.
    bool ParseForest(CFileRequest& kRequest);

    CCallBackObjectBase* GetCallback() const { return m_pkCallback.get(); }
    const char* GetText() const { return m_pcText; }
    uint32_t GetSize() const { return m_uiSize; }

private:
    void OnParse(CFileRequest& kRequest) { ParseForest(kRequest); }
    void FreeText();

    std::unique_ptr<CCallBackObject<CSTFLoader>> m_pkCallback;
    char* m_pcText = nullptr;
    uint32_t m_uiSize = 0;
};

// Scene files are read by the loader into an engine stream; accepting one
// only checks that the file held anything.
bool AcceptStream(CFileRequest& kRequest);

class CSPTLoader
{
public:
    CSPTLoader();
    virtual ~CSPTLoader();

    bool AcceptStream(CFileRequest& kRequest) { return ::AcceptStream(kRequest); }
    CCallBackObjectBase* GetCallback() const { return m_pkCallback.get(); }

private:
    void Done(CFileRequest&) {}

    std::unique_ptr<CCallBackObject<CSPTLoader>> m_pkCallback;
};

class CNiTextureLoader
{
public:
    CNiTextureLoader();
    virtual ~CNiTextureLoader();

    bool AcceptStream(CFileRequest& kRequest) { return ::AcceptStream(kRequest); }
    CCallBackObjectBase* GetCallback() const { return m_pkCallback.get(); }
    NiStream& GetStream() { return *m_pkStream; }

private:
    void Done(CFileRequest&) {}

    std::unique_ptr<CCallBackObject<CNiTextureLoader>> m_pkCallback;
    std::unique_ptr<NiStream> m_pkStream;
};
