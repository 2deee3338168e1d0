#pragma once
// Fakes of the services the game-state record and the item code call, for
// tests: each installs itself as the instance while it lives and records
// what was asked of it.
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/VeylithLite/vySteam.h"
#include "app/GameText.h"
#include "character/CharacterManager.h"
#include "engine/core/math/NiPoint3.h"
#include "items/PartnerData.h"
#include "npc/actionscript/CAsData.h"
#include "npc/actionscript/CAsManager.h"
#include "platform/SoundManager.h"
#include "tests/support/AsBuilders.h"
#include "ui/framework/UIManager.h"
#include "ui/hud/UIInfoPlate.h"
#include "world/EffectManager.h"

namespace fakes
{

class FakeSoundManager : public CSoundManager
{
public:
    FakeSoundManager() { SetInstance(this); }
    ~FakeSoundManager() override { SetInstance(nullptr); }

    void PlaySe(int iSoundId, int) override { m_kPlayed.push_back(iSoundId); }
    void SetBgmVolume(float f) override { m_fBgm = f; }
    void SetSeVolume(float f) override { m_fSe = f; }
    void SetVoiceVolume(float f) override { m_fVoice = f; }

    std::vector<int> m_kPlayed;
    float m_fBgm = -1.0f;
    float m_fSe = -1.0f;
    float m_fVoice = -1.0f;
};

class FakeAchievements : public CAchievement
{
public:
    FakeAchievements() { SetInstance(this); }
    ~FakeAchievements() override { SetInstance(nullptr); }

    bool UnlockAchievement(int32_t n) override
    {
        m_kUnlocked.push_back(n);
        return true;
    }
    bool IsAchievementUnlocked(int32_t n) override
    {
        for (int i : m_kUnlocked)
            if (i == n)
                return true;
        return false;
    }

    std::vector<int> m_kUnlocked;
};

class FakeGameText : public CGameText
{
public:
    FakeGameText() { SetInstance(this); }
    ~FakeGameText() override { SetInstance(nullptr); }

    const char16_t* GetText(int iTextId) override
    {
        const auto kFound = m_kTexts.find(iTextId);
        return kFound == m_kTexts.end() ? u"" : kFound->second.c_str();
    }

    std::map<int, std::u16string> m_kTexts;
};

class FakeInfoPlate : public CUIInfoPlate
{
public:
    void Open() override { ++m_iOpened; }
    void ShowMessage(const char16_t* pkText, int iKind, int iTimeLimit) override
    {
        m_kMessages.push_back(pkText);
        m_iLastKind = iKind;
        m_iLastTimeLimit = iTimeLimit;
    }

    int m_iOpened = 0;
    int m_iLastKind = 0;
    int m_iLastTimeLimit = 0;
    std::vector<std::u16string> m_kMessages;
};

class FakeUIManager : public CUIManager
{
public:
    FakeUIManager() { SetInstance(this); }
    ~FakeUIManager() override { SetInstance(nullptr); }

    CUIBase* GetScreen(int iScreenId) override
    {
        return iScreenId == CUIInfoPlate::kScreenId ? &m_kPlate : nullptr;
    }

    FakeInfoPlate m_kPlate;
};

class FakeAsManager : public CAsManager
{
public:
    FakeAsManager() { SetInstance(this); }
    ~FakeAsManager() override { SetInstance(nullptr); }

    int32_t GetNpcSaveIndex(int32_t iId) override
    {
        const auto kFound = m_kSaveIndexes.find(iId);
        return kFound == m_kSaveIndexes.end() ? -1 : kFound->second;
    }
    // Gives a label a value in the action-script data's label table.
    void SetLabel(uint16_t usLabelId, uint16_t usValue)
    {
        m_kLabelBuilder.Set(usLabelId, usValue);
        m_kLabelFile = m_kLabelBuilder.Build();
        const_cast<CAsLabelTable*>(m_kData.GetLabelTable())
            ->Read(m_kLabelFile.data(), static_cast<uint32_t>(m_kLabelFile.size()));
    }

    std::map<int32_t, int32_t> m_kSaveIndexes;
    CAsData m_kData;
    astest::LabelTableBuilder m_kLabelBuilder;
    astest::Bytes m_kLabelFile;
};

class FakePartnerData : public CPartnerDataManager
{
public:
    FakePartnerData() { SetInstance(this); }
    ~FakePartnerData() override { SetInstance(nullptr); }

    const CPartnerData* GetPartnerData(uint32_t uiKey) const override
    {
        const auto kFound = m_kPartners.find(uiKey % 256);
        return kFound == m_kPartners.end() ? nullptr : &kFound->second;
    }

    std::map<uint32_t, CPartnerData> m_kPartners;
};

class FakeCharacter : public CCharacterBase
{
public:
    CCharacterParameter* GetParameter() override { return &m_kParameter; }
    CCharacterParameter m_kParameter;
};

class FakeCharacterManager : public CCharacterManager
{
public:
    FakeCharacterManager() { SetInstance(this); }
    ~FakeCharacterManager() override { SetInstance(nullptr); }

    CCharacterBase* GetCharacter(int32_t iId) override
    {
        const auto kFound = m_kCharacters.find(iId);
        return kFound == m_kCharacters.end() ? nullptr : kFound->second.get();
    }
    const std::vector<int32_t>& GetCharacterTypeList() const override { return m_kTypes; }

    FakeCharacter& AddCharacter(int32_t iId)
    {
        auto& kSlot = m_kCharacters[iId];
        kSlot = std::make_unique<FakeCharacter>();
        kSlot->m_kParameter.iCharacterId = iId;
        return *kSlot;
    }

    std::map<int32_t, std::unique_ptr<FakeCharacter>> m_kCharacters;
    std::vector<int32_t> m_kTypes;
};

class FakeCameraManager : public CCameraManager
{
public:
    FakeCameraManager() { SetInstance(this); }
    ~FakeCameraManager() override { SetInstance(nullptr); }
    void ApplySettings() override { ++m_iApplied; }
    int m_iApplied = 0;
};

class FakeEffectManager : public CEffectManager
{
public:
    FakeEffectManager() { SetInstance(this); }
    ~FakeEffectManager() override { SetInstance(nullptr); }
    void StartBladeEffect(const NiPoint3& kPosition, int) override
    {
        m_kStarted.push_back({kPosition.x, kPosition.y, kPosition.z});
    }
    std::vector<std::array<float, 3>> m_kStarted;
};

} // namespace fakes
