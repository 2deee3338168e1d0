#include "character/data/CharacterStreamLoad.h"

#include "character/data/CharacterDataFile.h"
#include "engine/core/object/NiStream.h"

CharacterStreamLoad::CharacterStreamLoad(std::string kName)
    : m_kName(std::move(kName)),
      m_kCallback(this, &CharacterStreamLoad::Supply, &CharacterStreamLoad::Finish)
{
}

CharacterStreamLoad::~CharacterStreamLoad()
{
    m_kCompletion = nullptr;
    if (m_eState != STATE_LOADING)
        return;
    m_kCallback.Withdraw();
    // The worker may still be reading the file into the stream.
    if (CFileManager* pkLoader = CFileManager::GetInstance())
        pkLoader->WaitUntilIdle();
}

bool CharacterStreamLoad::Start(NiTexturePalette* pkPalette)
{
    CFileManager* pkLoader = CFileManager::GetInstance();
    if (m_eState != STATE_NOT_STARTED || !pkLoader || !pkLoader->IsSetUp())
        return false;
    m_spStream = std::make_unique<NiStream>();
    if (pkPalette)
        m_spStream->SetTexturePalette(pkPalette);
    m_eState = STATE_LOADING;
    if (!pkLoader->RequestLoadWithParam(m_kName.c_str(), &m_kCallback, m_spStream.get(), 0))
        End(STATE_FAILED);
    return true;
}

NiStream* CharacterStreamLoad::GetStream() const
{
    return m_eState == STATE_DONE ? m_spStream.get() : nullptr;
}

bool CharacterStreamLoad::Supply(CFileRequest& kRequest)
{
    // A missing file, or one that holds no object, ends the load here.
    if (kRequest.size == 0)
    {
        chardata::DataLog(m_kName.c_str(), "missing or empty; what waits on it goes on without");
        End(STATE_FAILED);
        return false;
    }
    return true;
}

void CharacterStreamLoad::Finish(CFileRequest&)
{
    End(STATE_DONE);
}

void CharacterStreamLoad::End(State eState)
{
    m_eState = eState;
    if (eState == STATE_FAILED)
        m_spStream.reset();
    // The completion may delete this load: it runs on a copy, last.
    if (auto kCompletion = m_kCompletion)
        kCompletion(*this);
}
