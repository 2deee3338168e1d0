#pragma once
// The scene-file driver the scene fuzz targets share: the bytes are loaded
// as a scene file, every top object that loads is handed to the target's
// exercise, and what loaded is saved and loaded again. Any input must give a
// clean true or false, never a crash, a hang or an out-of-bounds access.
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"

#include <cstddef>
#include <cstdint>

template <class Exercise>
int FuzzSceneFile(const uint8_t* pucData, size_t uiSize, Exercise fnExercise)
{
    NiStream kStream;
    if (!kStream.Load(reinterpret_cast<const char*>(pucData), uiSize))
        return 0;
    NiStream kWriter;
    for (unsigned int i = 0; i < kStream.GetObjectCount(); i++)
    {
        NiObject* pkObject = kStream.GetObjectAt(i);
        if (!pkObject)
            continue;
        fnExercise(pkObject);
        kWriter.InsertObject(pkObject);
    }
    char* pcBuffer = nullptr;
    size_t uiSaved = 0;
    if (kWriter.Save(pcBuffer, uiSaved))
    {
        NiStream kReader;
        kReader.Load(pcBuffer, uiSaved);
        NiFree(pcBuffer);
    }
    return 0;
}

inline int FuzzSceneFile(const uint8_t* pucData, size_t uiSize)
{
    return FuzzSceneFile(pucData, uiSize, [](NiObject*) {});
}
