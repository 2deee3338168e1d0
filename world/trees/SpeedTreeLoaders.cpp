/*
 * Runs the forest build on an engine thread and provides the file loader's callbacks. The forest
 * text loader first supplies a zero-terminated buffer sized to the file, then passes the text to
 * the forest named in the request's user word. The scene loaders only accept files that are not
 * empty. Each loader's destructor drops its callback before anything the callback could still
 * touch.
 */
#include "world/trees/SpeedTreeLoaders.h"

#include <new>

#include "engine/core/system/NiAllocator.h"
#include "world/forest/Forest.h"
#include "world/trees/TreeLog.h"

uint32_t CSpeedTreeThread::ThreadProcedure(NiThread*)
{
    if (!m_pkForest)
        return 0;
    try
    {
        // The build's boolean result becomes the thread's exit code: 1 when it succeeded, 0 when
        // it did not.
        return m_pkForest->Build() ? 1 : 0;
    }
    catch (const std::bad_alloc& e)
    {
        TreeLog("forest build: out of memory (%s)", e.what());
        return 0;
    }
}

// The callback object is bound to this loader, with SupplyText as the buffer step and OnParse as
// the completion step.
CSTFLoader::CSTFLoader()
    : m_pkCallback(std::make_unique<CCallBackObject<CSTFLoader>>(this, &CSTFLoader::SupplyText,
                                                                 &CSTFLoader::OnParse))
{
}

CSTFLoader::~CSTFLoader()
{
    // The callback goes first: the loader must not read into the text once
    // it is freed.
    m_pkCallback.reset();
    FreeText();
}

void CSTFLoader::FreeText()
{
    NiFree(m_pcText);
    m_pcText = nullptr;
}

bool CSTFLoader::SupplyText(CFileRequest& kRequest)
{
    // The size is recorded even for an empty file, so ParseForest reads the length of the latest
    // request.
    m_uiSize = kRequest.size;
    if (kRequest.size == 0)
        return false;
    FreeText();
    // One extra byte holds the terminator; for example, a 100-byte file gets a 101-byte buffer
    // with a zero at index 100.
    m_pcText = static_cast<char*>(NiAlloc(size_t(kRequest.size) + 1));
    if (!m_pcText)
        return false;
    m_pcText[kRequest.size] = '\0';
    kRequest.buffer = m_pcText;
    return true;
}

bool CSTFLoader::ParseForest(CFileRequest& kRequest)
{
    auto* pkForest = reinterpret_cast<CForest*>(kRequest.userWord);
    if (!pkForest)
        return false;
    bool bRead = pkForest->ParseForestText(m_pcText, m_uiSize);
    // The load state becomes 2 whether or not the text parsed.
    pkForest->SetLoadState(2);
    return bRead;
}

bool AcceptStream(CFileRequest& kRequest)
{
    return kRequest.size != 0;
}

CSPTLoader::CSPTLoader()
    : m_pkCallback(std::make_unique<CCallBackObject<CSPTLoader>>(this, &CSPTLoader::AcceptStream,
                                                                 &CSPTLoader::Done))
{
}

CSPTLoader::~CSPTLoader() = default;

CNiTextureLoader::CNiTextureLoader()
    : m_pkCallback(std::make_unique<CCallBackObject<CNiTextureLoader>>(
          this, &CNiTextureLoader::AcceptStream, &CNiTextureLoader::Done)),
      m_pkStream(std::make_unique<NiStream>())
{
}

CNiTextureLoader::~CNiTextureLoader()
{
    // Unlinked from the loader before the stream it reads into goes.
    m_pkCallback.reset();
}
