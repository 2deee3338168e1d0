#pragma once
// The main task: the one game task (identifier 0). It owns every manager
// (its mask has every bit) and the five game parts. Each frame it either
// runs its loading phase, which shows the loading screen until every
// manager reports its data loaded, or runs the current part and switches
// parts when the part has raised a request bit. It also owns the full reset
// that brings the game back to the title and the quit to the title.
#include <cstdint>

#include "app/GamePart.h"
#include "app/GameTask.h"

class CGameMain : public CGameTaskBase
{
public:
    enum LoadingPhase : uint8_t
    {
        LOADING_NONE = 0,
        LOADING_BEGIN = 1, // the loading phase is to begin
        LOADING_WAIT = 2,  // waiting for the managers
    };

    // The most seconds of play either play-time counter holds (9,999 hours).
    static constexpr int32_t kMaxPlaySeconds = 35996400;
    // The loading screen.
    static constexpr int32_t kLoadingScreenId = 1;
    // While this screen exists in the action part, play time stands still.
    static constexpr int32_t kNoPlayTimeScreenId = 39;

    // The managers of every group (through the given groups in tests) and
    // the five parts; the loading phase is to begin.
    explicit CGameMain(const GameTaskGroups* pkGroups = nullptr);
    // Releases the start-up texture banks, deletes the parts, then the
    // managers.
    ~CGameMain() override;

    bool Init() override;
    bool Update() override;
    bool Draw() override;
    int32_t GetNextTaskId() override { return -1; }
    bool WantsToEnd() override { return false; }
    void QuitToTitle() override;
    bool CanQuitToTitle() override;
    void RequestQuitToTitle() override;

    // Brings every manager back to the state before play; the next frames
    // run the loading phase, which ends by entering the title.
    void FullReset();

    int32_t GetState() const { return m_iState; }
    uint8_t GetLoadingPhase() const { return m_ucLoadingPhase; }
    CGamePartBase* GetPart(int32_t iPart) const;

private:
    void UpdateLoading();
    bool IsEveryManagerLoaded();
    bool DrawLoading();
    void EnterTitle();
    void CountPlayTime();
    // Leaves the current part for another and enters that one.
    void Switch(int32_t iLeaveArgument, int32_t iNextState, int32_t iEnterArgument);

    int32_t m_iState = GAME_PART_NONE;
    CGamePartBase* m_apkParts[GAME_PART_COUNT] = {};
    uint8_t m_ucLoadingPhase = LOADING_BEGIN;
};
