#pragma once
// The buffer side of the loader's callback protocol shared by the item
// tables: a buffer of the announced size, declined when the size is 0 (a
// missing or empty file); the parse side frees it whatever happened.
#include "platform/FileManager.h"

inline bool SupplyLoadBuffer(CFileRequest& kRequest)
{
    if (kRequest.uiSize == 0)
        return false;
    kRequest.pucBuffer = new uint8_t[kRequest.uiSize];
    return true;
}

inline void FreeLoadBuffer(CFileRequest& kRequest)
{
    delete[] kRequest.pucBuffer;
    kRequest.pucBuffer = nullptr;
}
