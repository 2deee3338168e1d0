#pragma once
// The buffer side of the loader's callback protocol shared by the item
// tables: a buffer of the announced size, declined when the size is 0 (a
// missing or empty file); the parse side frees it whatever happened.
#include "platform/CFileManager.h"

inline bool SupplyLoadBuffer(CFileRequest& kRequest)
{
    if (kRequest.size == 0)
        return false;
    kRequest.buffer = new uint8_t[kRequest.size];
    return true;
}

// The delivered bytes of a parsed request.
inline const uint8_t* LoadedBytes(const CFileRequest& kRequest)
{
    return static_cast<const uint8_t*>(kRequest.buffer);
}

inline void FreeLoadBuffer(CFileRequest& kRequest)
{
    delete[] static_cast<uint8_t*>(kRequest.buffer);
    kRequest.buffer = nullptr;
}
