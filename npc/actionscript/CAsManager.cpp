#include "npc/actionscript/CAsManager.h"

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
