// The base object's side of scene-file reading and writing.  These bodies
// need the stream's file version and its registration of objects; they are
// completed together with NiStream.
#include "engine/core/NiObject.h"

bool NiObject::LoadBinary(NiStream&)
{
    return true;
}

bool NiObject::RegisterStreamables(NiStream&)
{
    return true;
}
