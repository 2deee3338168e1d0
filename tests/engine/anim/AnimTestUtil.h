#pragma once

// Helpers for the animation tests: key arrays built from values, save ->
// load round trips through a memory stream, and legacy scene files built
// with the core's NifBuilder.

#include "engine/anim/NiAnimationKey.h"
#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"
#include "tests/engine/core/NifBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace animtest
{
// A key array of the pair, each key set up by the callback.
template <class K, class F>
AnimationKey* MakeKeys(KeyContent eContent, KeyType eType, unsigned int uiCount, F fnSet)
{
    AnimationKey* pkKeys = AnimationKey::GetCreateFunction(eContent, eType)(uiCount);
    for (unsigned int i = 0; i < uiCount; i++)
        fnSet(static_cast<K&>(*pkKeys->GetKeyAt(i, sizeof(K))), i);
    return pkKeys;
}

// Float keys of one type at (time, value) pairs.
AnimationKey* FloatKeys(KeyType eType, std::initializer_list<std::pair<float, float>> kKeys);

// Saves the objects as top objects and loads the bytes back; the loaded
// top objects in order (empty when the load failed).
std::vector<NiObjectPtr> RoundTrip(std::initializer_list<NiObject*> kObjects);
NiObjectPtr RoundTrip(NiObject* pkObject);

// Loads built bytes; the stream keeps the objects.
bool LoadBytes(NiStream& kStream, const std::vector<uint8_t>& kBytes);

// A one-object file of the given version whose body is made by the caller
// (the object's own fields after the base record, which the builder adds
// for old versions).
std::vector<uint8_t> OneObjectFile(uint32_t uiVersion, const std::string& kClass,
                                   const niftest::Bytes& kBody);
// An old "NiKeyframeData" record (the file's version must be below
// 10.1.0.114): one linear position key (1, 2, 3) at time 0.
void AddOldKeyframeData(niftest::NifBuilder& kFile);
} // namespace animtest
