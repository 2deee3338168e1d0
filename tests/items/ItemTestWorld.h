/*
 * Sets up one self-contained game world for item tests: the file loader over a temporary folder,
 * fake game services, the game-state record and the skill, skill-tree and weapon-list managers.
 * The destructor tears these down in reverse order. The Load helpers write data files, issue the
 * managers' requests and pump the loader until they finish, so tests see fully loaded tables.
 */
#pragma once
// The services the item code calls, faked, with the game-state record and
// the item managers created as the game task does.
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterItems.h"
#include "items/CharacterItemServices.h"
#include "items/ItemRecordHooks.h"
#include "items/skills/SkillDataManager.h"
#include "items/skills/WeaponSkillTree.h"
#include "items/weapons/WeaponListManager.h"
#include "tests/items/TestLoader.h"
#include "tests/support/GameFakes.h"
#include "tests/support/ItemTableBuilders.h"

struct ItemTestWorld
{
    // Declared first, so the file manager exists before the constructor creates the managers and
    // is destroyed only after they are.
    TestLoader loader;
    fakes::FakeAchievements achievements;
    fakes::FakeSoundManager sound;
    fakes::FakeUIManager ui;
    fakes::FakeGameText text;
    GameStateRecord* record = nullptr;

    ItemTestWorld()
    {
        // Hooks and services are registered before the record and managers exist, and the record
        // pointer is fetched only after the record is created.
        RegisterItemRecordHooks();
        RegisterCharacterItemServices();
        CreateGameStateRecord();
        record = GetGameStateRecord();
        CreateSkillDataManager();
        CreateWeaponSkillManager();
        CreateWeaponListManager();
    }
    ~ItemTestWorld()
    {
        DestroyWeaponListManager();
        DestroyWeaponSkillManager();
        DestroySkillDataManager();
        DestroyGameStateRecord();
        ICharacterItems::SetInstance(nullptr);
    }

    void LoadSkills(const std::vector<tables::Skill>& skills,
                    const std::vector<std::pair<uint16_t, std::u16string>>& names)
    {
        // Files are written before the requests are issued because the requests read them through
        // the loader; Settle then blocks until both have finished.
        loader.AddFile("Skill/SkillData", tables::SkillData(skills));
        loader.AddFile("$/Skill/SkillName", tables::SkillNames(names));
        GetSkillDataManager()->RequestSkillData();
        GetSkillDataManager()->RequestSkillNames();
        loader.Settle();
    }

    void LoadTrees(const std::vector<tables::Tree>& trees)
    {
        loader.AddFile("Skill/WeaponSkillList", tables::WeaponSkillList(trees));
        GetWeaponSkillManager()->RequestList();
        loader.Settle();
    }

    void LoadExpRates(const std::vector<uint32_t>& thresholds)
    {
        // Experience rates skip the loader: the built bytes go straight to the reader.
        const tables::Bytes b = tables::WeaponExpRates(thresholds);
        GetWeaponListManager()->ReadWeaponExpRates(b.data(), b.size());
    }
};
