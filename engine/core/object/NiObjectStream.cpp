// The base object's side of scene-file reading and writing.
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"

bool NiObject::LoadBinary(NiStream& stream)
{
    // Old files begin every body with the index of the object's group.
    if (stream.GetFileVersion() < NiStream::OBJECT_GROUP_VERSION)
    {
        uint32_t group = 0;
        NiStreamLoadBinary(stream, group);
        SetGroup(stream.GetGroupFromIndex(group));
    }
    return true;
}

bool NiObject::RegisterStreamables(NiStream& stream)
{
    return stream.RegisterSaveObject(this);
}

NiObjectPtr NiObject::CreateDeepCopy()
{
    NiStream writer;
    writer.InsertObject(this);
    char* buffer = nullptr;
    size_t size = 0;
    if (!writer.Save(buffer, size))
        return nullptr;
    NiObjectPtr copy;
    NiStream reader;
    if (reader.Load(buffer, size))
        copy = reader.GetObjectAt(0);
    NiFree(buffer);
    return copy;
}
