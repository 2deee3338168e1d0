// Arbitrary bytes as the nickname table: the parser refuses what does not
// fit, and whatever it accepts can be selected from and queried with any
// statistics in the record without reading outside the table.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/gamedata/GameStateRecord.h"
#include "app/gamedata/NickNameManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GameStateRecord* record = []
    {
        CreateGameStateRecord();
        return GetGameStateRecord();
    }();
    CNickNameManager& names = *record->GetNickNameManager();
    // The last 24 bytes, when there are enough, become the statistics the
    // conditions read: progress, difficulty, start choice, the evaluation
    // pair and some counters.
    if (size >= 28)
    {
        const uint8_t* s = data + size - 24;
        uint16_t progress;
        std::memcpy(&progress, s, 2);
        record->SetScenarioProgress(progress);
        record->SetDifficulty(static_cast<int8_t>(s[2]));
        record->SetStartChoice(s[3]);
        float f;
        std::memcpy(&f, s + 4, 4);
        record->SetEvaluationSum(f);
        std::memcpy(&f, s + 8, 4);
        record->SetEvaluationCount(f);
        for (size_t i = 0; i < 3; ++i)
        {
            uint32_t v;
            std::memcpy(&v, s + 12 + 4 * i, 4);
            record->SetStatisticCounter(i * 13 % 39, v);
        }
        size -= 24;
    }
    if (!names.ParseTable(data, size))
    {
        if (!names.GetEntries().empty())
            __builtin_trap();
        return 0;
    }
    const CNickNameManager::Entry* chosen = names.SelectNickName();
    if ((chosen == nullptr) != names.GetEntries().empty())
        __builtin_trap();
    (void)names.GetNickNameBonus();
    (void)names.GetNickNameNumber();
    for (int32_t i = -1; i <= names.GetLastNickNameIndex() + 1; ++i)
        (void)names.GetNickNameEntryText(i);
    const float score = record->GetEvaluationScore();
    if (!(score <= 120.0f))
        __builtin_trap();
    return 0;
}
