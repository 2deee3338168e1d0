#pragma once
// The per-motion data besides the animation: timing frames, flag word and
// cancel rule, keyed lists and attack windows of every motion number, and
// the bone names of the attack parts. Filled once, at once, from three data
// tables whose frames are sixtieths of a second; kept in thirtieths.
#include <cstdint>
#include <map>
#include <string>

#include "app/gamedata/ManagerPort.h"
#include "character/MotionRecord.h"

// 65535 stays; any other value is read as signed, made even upwards and
// halved (7 and 8 give 4, -3 gives -1).
uint16_t HalveFrame(uint16_t usFrame);

class CMotionDatabase : public CManagerPort<CMotionDatabase>
{
public:
    static constexpr const char* kMotionDatabaseName = "Character/Action/MotionDatabase";
    static constexpr const char* kAttackDatabaseName = "Character/Action/AttackDatabase";
    static constexpr const char* kAttackPartTableName = "Character/Action/AttackPartTable";
    static constexpr const char* kMotionFileListName = "Character/Action/MotionFileList";

    CMotionDatabase() = default;
    virtual ~CMotionDatabase() { Clear(); }

    // Clears, then reads the three tables (and the motion file-name list
    // when there is one); false only without a loader.
    virtual bool Load();
    void Clear();

    // The readers of the tables; a bad table keeps the records before the
    // fault (false, logged).
    bool ParseMotionDatabase(const uint8_t* pucData, size_t uiSize);
    bool ParseAttackDatabase(const uint8_t* pucData, size_t uiSize);
    bool ParseAttackPartTable(const uint8_t* pucData, size_t uiSize);
    // The motion file-name list: int16 count, then per entry uint16 motion
    // number, uint8 length and the name.
    bool ParseMotionFileList(const uint8_t* pucData, size_t uiSize);

    // By motion number (not a slot-qualified id).
    const MotionRecord* GetMotionRecord(int32_t iMotionNumber) const;
    const char* GetAttackPartName(int32_t iPartId) const;
    const char* GetMotionFileName(int32_t iMotionNumber) const;
    void SetMotionFileName(int32_t iMotionNumber, const char* pcName);
    size_t GetMotionCount() const { return m_kMotions.size(); }

private:
    std::map<uint16_t, MotionRecord> m_kMotions;
    std::map<int16_t, std::string> m_kAttackParts;
    std::map<int32_t, std::string> m_kMotionFiles;
};

// Registers the factory through which the game task makes the database.
void RegisterMotionDatabaseFactory();
