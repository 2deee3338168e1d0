#pragma once
// One scene file read in the background into a stream through the file
// loader, as the model manager and the sequence manager load their files.
// The load ends loaded or failed (a missing or empty file): nothing waits
// on a file that never comes.
#include <functional>
#include <memory>
#include <string>

#include "platform/CFileManager.h"

class NiStream;
class NiTexturePalette;

class CharacterStreamLoad
{
public:
    enum State
    {
        STATE_NOT_STARTED = 0,
        STATE_LOADING = 1,
        STATE_DONE = 2,
        STATE_FAILED = 3,
    };

    explicit CharacterStreamLoad(std::string kName);
    // A load still running is withdrawn, and the stream freed only once the
    // loader's worker no longer reads into it.
    ~CharacterStreamLoad();
    CharacterStreamLoad(const CharacterStreamLoad&) = delete;
    CharacterStreamLoad& operator=(const CharacterStreamLoad&) = delete;

    // Requests the file (textures looked up in and added to the palette);
    // false without a loader, the state stays not started.
    bool Start(NiTexturePalette* pkPalette);
    // Runs on the pumping thread when the load ends (loaded or failed).
    void SetCompletion(std::function<void(CharacterStreamLoad&)> kCompletion)
    {
        m_kCompletion = std::move(kCompletion);
    }
    State GetState() const { return m_eState; }
    // The stream once loaded, else null.
    NiStream* GetStream() const;
    const std::string& GetName() const { return m_kName; }

private:
    bool Supply(CFileRequest& kRequest);
    void Finish(CFileRequest& kRequest);
    void End(State eState);

    std::string m_kName;
    State m_eState = STATE_NOT_STARTED;
    std::unique_ptr<NiStream> m_spStream;
    CCallBackObject<CharacterStreamLoad> m_kCallback;
    std::function<void(CharacterStreamLoad&)> m_kCompletion;
};
