// Feeds arbitrary bytes to the character data readers: the first byte picks
// the table (driven keys, model list, model sets, motion database, attack
// database, attack parts, motion file names, the three action tables and
// the pack folders). No input may crash or read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "character/CharacterModelData.h"
#include "character/joints/DrivenKeys.h"
#include "character/motion/ActionManager.h"
#include "character/motion/MotionDatabase.h"
#include "character/motion/SequenceManager.h"
#include "engine/core/scene/NiNode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    if (uiSize < 1)
        return 0;
    const uint8_t ucKind = pucData[0] % 11;
    const uint8_t* pucBody = pucData + 1;
    const size_t uiBody = uiSize - 1;
    switch (ucKind)
    {
    case 0:
    {
        CCharacterDrivenKeyData kData;
        kData.Parse(pucBody, uiBody);
        NiNodePtr spRoot = new NiNode;
        for (const DrivenKeyModelRecord& kRecord : kData.GetRecords())
            delete kData.CreateDrivenKeySet(spRoot, kRecord.uiModelId);
        break;
    }
    case 1:
    case 2:
    {
        CCharacterModelDataManager kData;
        if (ucKind == 1)
            kData.ParseModelList(pucBody, uiBody);
        else
            kData.ParseModelSet(pucBody, uiBody);
        for (const ModelBodyRecord* pk : kData.GetBodyList())
            (void)kData.BuildModelFileName(pk->usFileNameId);
        break;
    }
    case 3:
    case 4:
    case 5:
    case 6:
    {
        CMotionDatabase kData;
        if (ucKind == 3)
            kData.ParseMotionDatabase(pucBody, uiBody);
        else if (ucKind == 4)
        {
            kData.ParseMotionDatabase(pucBody, uiBody / 2);
            kData.ParseAttackDatabase(pucBody + uiBody / 2, uiBody - uiBody / 2);
        }
        else if (ucKind == 5)
            kData.ParseAttackPartTable(pucBody, uiBody);
        else
            kData.ParseMotionFileList(pucBody, uiBody);
        break;
    }
    case 7:
    case 8:
    case 9:
    {
        CActionManager kManager;
        if (ucKind == 7)
            kManager.ParseActionTable(pucBody, uiBody);
        else if (ucKind == 8)
            kManager.ParseDamageTable(pucBody, uiBody);
        else
            kManager.ParseActionPack(pucBody, uiBody);
        break;
    }
    default:
    {
        CSequenceManager kSequences;
        kSequences.ParseSeqPackPath(pucBody, uiBody);
        break;
    }
    }
    return 0;
}
