#include "npc/actionscript/CAsManager.h"

#include "npc/actionscript/CAsData.h"

CAsManager* CAsManager::ms_pkInstance = nullptr;

CAsManager::CAsManager() : m_spTalk(new CAsTalkTracker)
{
    ms_pkInstance = this;
}

CAsManager::~CAsManager()
{
    if (ms_pkInstance == this)
        ms_pkInstance = nullptr;
}

int32_t CAsManager::GetNpcSaveIndex(int32_t iDefinitionId)
{
    if (iDefinitionId < 0)
        return -1;
    CAsData* pkData = CAsData::GetInstance();
    return pkData ? pkData->GetNpcDefinitions().GetSaveIndex(uint32_t(iDefinitionId)) : 0;
}
