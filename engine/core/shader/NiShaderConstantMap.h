#pragma once

// The abstract shader constant map: the constants one vertex or pixel
// program needs filled before each draw. The renderer's map derives from
// it and holds the entries; this base gives the result codes, the names of
// the engine's predefined per-draw values and of the properties of dynamic
// effects (lights, texture effects, shadows) that entries may name, and
// the search for the effect an object entry means.

#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiFixedString.h"

class NiDynamicEffect;
class NiDynamicEffectState;

class NiShaderConstantMap : public NiRefObject
{
public:
    // Results of the add, remove and set operations.
    enum Result : uint32_t
    {
        SCMERR_OK = 0,
        SCMERR_FAILED = 1,
        SCMERR_UNKNOWN_ENTRY = 16,
        SCMERR_ENTRY_EXISTS = 32,
        SCMERR_NOT_ADDED = 48,
        SCMERR_INVALID_MAPPING = 64,
        SCMERR_NOT_SET = 80,
        SCMERR_EFFECT_MISSING = 96,
    };

    enum ProgramType : uint32_t
    {
        SCM_PROGRAM_VERTEX = 0,
        SCM_PROGRAM_PIXEL = 1,
    };

    // Predefined mapping ids with a meaning of their own in the code.
    enum DefinedMapping : uint32_t
    {
        SCM_DEF_INVALID = 0,
        SCM_DEF_SKINWORLDVIEW = 25,
        SCM_DEF_BONE_MATRIX_3 = 33,
        SCM_DEF_BONE_MATRIX_4 = 34,
        SCM_DEF_SKINBONE_MATRIX_3 = 35,
        SCM_DEF_SKINBONE_MATRIX_4 = 36,
        SCM_DEF_TAYLOR_SIN = 80,
        SCM_DEF_TAYLOR_COS = 81,
        SCM_DEF_UPDATE_TIME = 82,
        SCM_DEF_COUNT = 118,
    };

    // Object types (entry flags bits 8-15).
    enum ObjectType : uint32_t
    {
        SCM_OBJ_INVALID = 0,
        SCM_OBJ_GENERALLIGHT = 1,
        SCM_OBJ_POINTLIGHT = 2,
        SCM_OBJ_DIRECTIONALLIGHT = 3,
        SCM_OBJ_SPOTLIGHT = 4,
        SCM_OBJ_SHADOWPOINTLIGHT = 5,
        SCM_OBJ_SHADOWDIRECTIONALLIGHT = 6,
        SCM_OBJ_SHADOWSPOTLIGHT = 7,
        SCM_OBJ_ENVIRONMENTMAP = 8,
        SCM_OBJ_PROJECTEDSHADOWMAP = 9,
        SCM_OBJ_PROJECTEDLIGHTMAP = 10,
        SCM_OBJ_FOGMAP = 11,
        SCM_OBJ_COUNT = 12,
    };

    // Object property ids.
    enum ObjectMapping : uint32_t
    {
        SCM_OBJDEF_INVALID = 0,
        SCM_OBJDEF_DIMMER,
        SCM_OBJDEF_UNDIMMED_AMBIENT,
        SCM_OBJDEF_UNDIMMED_DIFFUSE,
        SCM_OBJDEF_UNDIMMED_SPECULAR,
        SCM_OBJDEF_AMBIENT,
        SCM_OBJDEF_DIFFUSE,
        SCM_OBJDEF_SPECULAR,
        SCM_OBJDEF_WORLD_POSITION,
        SCM_OBJDEF_MODEL_POSITION,
        SCM_OBJDEF_WORLD_DIRECTION,
        SCM_OBJDEF_MODEL_DIRECTION,
        SCM_OBJDEF_WORLD_TRANSFORM,
        SCM_OBJDEF_MODEL_TRANSFORM,
        SCM_OBJDEF_SPOT_ATTENUATION,
        SCM_OBJDEF_ATTENUATION,
        SCM_OBJDEF_WORLD_PROJECTION_MATRIX,
        SCM_OBJDEF_MODEL_PROJECTION_MATRIX,
        SCM_OBJDEF_WORLD_PROJECTION_TRANSLATION,
        SCM_OBJDEF_MODEL_PROJECTION_TRANSLATION,
        SCM_OBJDEF_WORLD_CLIPPING_PLANE,
        SCM_OBJDEF_MODEL_CLIPPING_PLANE,
        SCM_OBJDEF_TEXCOORD_GEN,
        SCM_OBJDEF_WORLD_PROJECTION_TRANSFORM,
        SCM_OBJDEF_MODEL_PROJECTION_TRANSFORM,
        SCM_OBJDEF_WORLD_TO_SHADOW_MAP_MATRIX,
        SCM_OBJDEF_SHADOWMAP,
        SCM_OBJDEF_SHADOWMAP_TEX_SIZE,
        SCM_OBJDEF_SHADOW_BIAS,
        SCM_OBJDEF_SHADOW_VSM_POWER_EPSILON,
        SCM_OBJDEF_COUNT
    };

    // Longest key or base name, terminator included.
    static constexpr uint32_t MAX_MAPPING_NAME = 260;

    explicit NiShaderConstantMap(uint32_t uiProgramType) : m_uiProgramType(uiProgramType) {}
    ~NiShaderConstantMap() override = default;

    NiShaderConstantMap(const NiShaderConstantMap&) = delete;
    NiShaderConstantMap& operator=(const NiShaderConstantMap&) = delete;

    uint32_t GetProgramType() const { return m_uiProgramType; }

    // The base forms store nothing.
    virtual uint32_t AddEntry(const char*, uint32_t, uint32_t, uint32_t, uint32_t, const char*,
                              uint32_t, uint32_t, const void*, bool)
    {
        return SCMERR_NOT_ADDED;
    }
    virtual uint32_t AddDefinedEntry(const char*, uint32_t, uint32_t, const char*)
    {
        return SCMERR_NOT_ADDED;
    }
    virtual uint32_t AddAttributeEntry(const char*, uint32_t, uint32_t, uint32_t, uint32_t,
                                       const char*, uint32_t, uint32_t, const void*, bool)
    {
        return SCMERR_NOT_ADDED;
    }
    virtual uint32_t AddConstantEntry(const char*, uint32_t, uint32_t, uint32_t, uint32_t,
                                      const char*, uint32_t, uint32_t, const void*, bool)
    {
        return SCMERR_NOT_ADDED;
    }
    virtual uint32_t AddGlobalEntry(const char*, uint32_t, uint32_t, uint32_t, uint32_t,
                                    const char*, uint32_t, uint32_t, const void*, bool)
    {
        return SCMERR_NOT_ADDED;
    }
    virtual uint32_t AddOperatorEntry(const char*, uint32_t, uint32_t, uint32_t, uint32_t,
                                      const char*)
    {
        return SCMERR_NOT_ADDED;
    }
    virtual uint32_t AddObjectEntry(const char*, uint32_t, const char*, uint32_t, uint32_t)
    {
        return SCMERR_NOT_ADDED;
    }

    // ---- Predefined values ----
    // Copies the key to the base name; a key whose first underscore is
    // followed by exactly one digit and its end is cut there and the digit
    // becomes the element count. False when the capacity is below 260 or the
    // key does not fit.
    static bool ParseMappingName(const char* pcKey, char* pcBaseName, uint32_t uiCapacity,
                                 uint32_t& uiElementCount);
    // The id of a key (case-insensitive, synonyms share ids). The element
    // count is written only when the key carries a suffix.
    static bool LookUpPredefinedMapping(const char* pcKey, uint32_t& uiMappingId,
                                        uint32_t& uiElementCount);
    static uint32_t GetPredefinedMappingType(uint32_t uiMappingId, uint32_t uiElementCount);
    // 0 when the key names nothing or "Invalid".
    static uint32_t GetPredefinedMappingType(const char* pcKey);
    // The first name of the id.
    static bool LookUpPredefinedMappingName(uint32_t uiMappingId, NiFixedString& kName);

    // ---- Properties of dynamic effects ----
    static bool LookUpObjectMapping(const char* pcKey, uint32_t& uiMappingId);
    static bool LookUpObjectMappingName(uint32_t uiMappingId, NiFixedString& kName);
    static bool IsObjectMappingValidForType(uint32_t uiMappingId, uint32_t uiObjectType);
    // Floats of the value, registers and attribute type of an object
    // property (the "Invalid" row's for an unknown id).
    static uint32_t GetObjectMappingFloatCount(uint32_t uiMappingId);
    static uint32_t GetObjectMappingRegisterCount(uint32_t uiMappingId);
    static uint32_t GetObjectMappingType(uint32_t uiMappingId);
    // "GeneralLight" ... "FogMap" for 1-4 and 8-11, else null.
    static const char* GetObjectTypeAsString(uint32_t uiObjectType);
    // The uiIndex-th switched-on effect of that type in the state.
    static NiDynamicEffect* GetDynamicEffectForObject(const NiDynamicEffectState* pkState,
                                                      uint32_t uiObjectType, uint32_t uiIndex);

    // Whether a missing dynamic effect is worth a message (off).
    static inline bool ms_bReportMissingEffects = false;

protected:
    uint32_t m_uiProgramType;
};

using NiShaderConstantMapPtr = NiPointer<NiShaderConstantMap>;
