#pragma once
// Nicknames: at the end of a chapter the player earns a title chosen from
// the table "UI/Evaluation/Evaluation" by conditions on the game's
// statistics, with a bonus that depends on the start choice and the
// difficulty. The game-state record owns the one manager and forwards the
// result, title and records screens' queries to it.
//
// Table (little-endian, packed): i16 entry count (below 1: none), i16
// conditions per entry, then the entries: u16 nickname number, u32 text id,
// u32 second text id, nine u32 bonus values, and per condition u16 kind,
// u8 comparison, u32 reference value.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/CFileManager.h"

class GameStateRecord;

class CNickNameManager
{
public:
    struct Condition
    {
        uint16_t usKind = 0;
        uint8_t ucComparison = 0;
        int32_t iValue = 0;
    };
    struct Entry
    {
        uint16_t usNumber = 0;
        uint32_t uiTextId = 0;
        uint32_t uiSecondTextId = 0;
        uint32_t auiBonus[9] = {};
        std::vector<Condition> kConditions;
    };
    static constexpr size_t kEntryFixedSize = 46;
    static constexpr size_t kConditionSize = 7;
    static constexpr int32_t kMaxScore = 120;

    // The manager reads the statistics of its owner record (of the one
    // game-state record when it has none).
    explicit CNickNameManager(GameStateRecord* pkOwner = nullptr);
    virtual ~CNickNameManager();
    CNickNameManager(const CNickNameManager&) = delete;
    CNickNameManager& operator=(const CNickNameManager&) = delete;

    // Loads the table synchronously through the loader; false without a
    // loader, for a missing file or a table that does not parse.
    bool Load();
    // Parses table bytes in place of the entries; false (and no entries)
    // when a count or a size runs past the bytes.
    bool ParseTable(const uint8_t* pucData, size_t uiSize);

    // The first entry whose conditions all hold, else the last; null for an
    // empty table. Remembers the evaluation score it used.
    const Entry* SelectNickName();
    int32_t GetNickNameNumber();
    const char16_t* GetNickNameText();
    int32_t GetNickNameBonus();
    int32_t GetLastNickNameIndex() const { return static_cast<int32_t>(m_kEntries.size()) - 1; }
    uint32_t GetNickNameEntryText(int32_t iIndex) const;
    uint32_t GetNickNameEntrySecondText(int32_t iIndex) const;

    const std::vector<Entry>& GetEntries() const { return m_kEntries; }
    bool IsLoaded() const { return m_iLoaded != 0; }
    int32_t GetLastScore() const { return m_iScore; }

    // A condition's statistic (kinds 2-38; 0 for others) and its test.
    int64_t GetStatistic(uint16_t usKind) const;
    bool TestCondition(const Condition& kCondition) const;

private:
    bool SupplyBuffer(CFileRequest& kRequest);
    void Parse(CFileRequest& kRequest);
    bool CollectionTest(const Condition& kCondition) const;
    GameStateRecord* Record() const;

    std::vector<Entry> m_kEntries;
    CCallBackObject<CNickNameManager> m_kCallback;
    int32_t m_iLoaded = 0;
    int32_t m_iLoadStatus = 0;
    int32_t m_iScore = 0;
    GameStateRecord* m_pkOwner = nullptr;
};

// The evaluation score of a record's statistics (of the one record), 0-120.
float ComputeEvaluationScore(const GameStateRecord& kRecord);
float GetEvaluationScore();
