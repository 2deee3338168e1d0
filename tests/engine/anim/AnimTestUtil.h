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
// The start of a record in the builder's version: the object's group word
// in files older than 10.1.0.114.
niftest::Bytes RecordHead(const niftest::NifBuilder& kFile);
// A time controller's record head: no next controller (or uiNext), the flags
// (active, scaled time), frequency 1, phase 0, key range 0..fHi and the
// target link; interpolator controllers add the manager byte of
// 10.1.0.104-10.1.0.108, and single-interpolator controllers from 10.1.0.104
// the interpolator link.
enum class Ctlr
{
    Time,
    Interp,
    SingleInterp
};
niftest::Bytes ControllerRecord(const niftest::NifBuilder& kFile, uint32_t uiTarget, Ctlr eKind,
                                uint32_t uiInterp = 0xFFFFFFFF, uint32_t uiNext = 0xFFFFFFFF,
                                float fHi = 1.0f, uint16_t usFlags = 0x0048);
// A node record: name, controller link, translation, children; no extra
// data, properties or effects.
niftest::Bytes NodeRecord(niftest::NifBuilder& kFile, const std::string& kName,
                          uint32_t uiController, std::initializer_list<uint32_t> kChildren,
                          const NiPoint3& kTranslate = NiPoint3(0.0f, 0.0f, 0.0f));

// An old "NiKeyframeData" record (the file's version must be below
// 10.1.0.114): one linear position key (1, 2, 3) at time 0.
void AddOldKeyframeData(niftest::NifBuilder& kFile);
} // namespace animtest
