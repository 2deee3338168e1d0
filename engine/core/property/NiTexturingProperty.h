#pragma once

// Which textures the geometry below is drawn with, and how: a fixed set of
// named map slots (base, dark, detail, gloss, glow, bump, normal, parallax,
// then any number of decal maps), a separate list of shader maps addressed
// by index, and an apply mode. Each map names its texture, clamp and filter
// modes, texture-coordinate set and an optional coordinate transform. The
// property owns its maps; maps share their textures by reference.

#include <cstdint>
#include <vector>

#include "engine/core/property/NiProperty.h"
#include "engine/core/property/NiTexture.h"
#include "engine/core/property/NiTextureTransform.h"
#include "engine/core/system/NiFixedString.h"

class NiTexturingProperty : public NiProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiTexturingProperty);
    NiDeclareStream;

public:
    enum ApplyMode : uint16_t
    {
        APPLY_REPLACE,
        APPLY_DECAL,
        APPLY_MODULATE,
        APPLY_HILIGHT,
        APPLY_HILIGHT2,
        APPLY_MAX_MODES
    };
    enum ClampMode : uint16_t
    {
        CLAMP_S_CLAMP_T,
        CLAMP_S_WRAP_T,
        WRAP_S_CLAMP_T,
        WRAP_S_WRAP_T,
        CLAMP_MAX_MODES
    };
    enum FilterMode : uint16_t
    {
        FILTER_NEAREST,
        FILTER_BILERP,
        FILTER_TRILERP,
        FILTER_NEAREST_MIPNEAREST,
        FILTER_NEAREST_MIPLERP,
        FILTER_BILERP_MIPNEAREST,
        FILTER_MAX_MODES
    };
    // Slots of the map array; decals follow from DECAL_BASE. The names
    // table adds SHADER_INDEX for the shader maps.
    enum MapIndex : uint32_t
    {
        BASE_INDEX,
        DARK_INDEX,
        DETAIL_INDEX,
        GLOSS_INDEX,
        GLOW_INDEX,
        BUMP_INDEX,
        NORMAL_INDEX,
        PARALLAX_INDEX,
        DECAL_BASE,
        SHADER_INDEX,
        MAP_NAME_COUNT
    };
    static constexpr uint32_t DEFAULT_MAP_SLOTS = 9;
    static constexpr uint16_t DEFAULT_MAP_FLAGS = 0x3100;

    class Map : public NiMemObject
    {
    public:
        enum ClassID : uint32_t
        {
            CLASS_MAP,
            CLASS_BUMP,
            CLASS_PARALLAX,
            CLASS_SHADER
        };

        Map() = default;
        // Takes a reference on the texture; the transform is copied.
        Map(NiTexture* pkTexture, uint32_t uiTextureIndex, ClampMode eClamp = WRAP_S_WRAP_T,
            FilterMode eFilter = FILTER_BILERP, const NiTextureTransform* pkTransform = nullptr);
        Map(const Map& kOther);
        Map& operator=(const Map&) = delete;
        virtual ~Map();

        virtual void LoadBinary(NiStream& kStream);
        virtual void SaveBinary(NiStream& kStream) const;
        virtual uint32_t GetClassID() const { return CLASS_MAP; }
        // A copy of the same kind.
        virtual Map* Duplicate() const { return new Map(*this); }
        virtual bool IsEqual(const Map* pkOther) const;

        NiTexture* GetTexture() const { return m_spTexture; }
        void SetTexture(NiTexture* pkTexture) { m_spTexture = pkTexture; }
        uint32_t GetTextureIndex() const { return m_usFlags & 0x00FF; }
        void SetTextureIndex(uint32_t ui) { SetField(m_usFlags, ui, 0x00FF, 0); }
        FilterMode GetFilterMode() const { return FilterMode(GetField(m_usFlags, 0x0F00, 8)); }
        void SetFilterMode(FilterMode e) { SetField(m_usFlags, e, 0x0F00, 8); }
        ClampMode GetClampMode() const { return ClampMode(GetField(m_usFlags, 0x3000, 12)); }
        void SetClampMode(ClampMode e) { SetField(m_usFlags, e, 0x3000, 12); }
        uint16_t GetFlags() const { return m_usFlags; }
        void SetFlags(uint16_t us) { m_usFlags = us; }
        NiTextureTransform* GetTextureTransform() const { return m_pkTransform; }
        // The map keeps its own copy (null removes the transform).
        void SetTextureTransform(const NiTextureTransform* pkTransform);

        // The viewer lines every map ends with.
        void AddViewerStrings(NiViewerStringsArray* pkStrings) const;

    protected:
        uint16_t m_usFlags = DEFAULT_MAP_FLAGS;
        NiTexturePtr m_spTexture;
        NiTextureTransform* m_pkTransform = nullptr;
    };

    class BumpMap : public Map
    {
    public:
        BumpMap() = default;
        BumpMap(const BumpMap&) = default;
        void LoadBinary(NiStream& kStream) override;
        void SaveBinary(NiStream& kStream) const override;
        uint32_t GetClassID() const override { return CLASS_BUMP; }
        Map* Duplicate() const override { return new BumpMap(*this); }
        bool IsEqual(const Map* pkOther) const override;

        float m_fLumaScale = 1.0f;
        float m_fLumaOffset = 0.0f;
        float m_fBumpMat00 = 0.5f;
        float m_fBumpMat01 = 0.0f;
        float m_fBumpMat10 = 0.0f;
        float m_fBumpMat11 = 0.5f;
    };

    class ParallaxMap : public Map
    {
    public:
        ParallaxMap() = default;
        ParallaxMap(const ParallaxMap&) = default;
        void LoadBinary(NiStream& kStream) override;
        void SaveBinary(NiStream& kStream) const override;
        uint32_t GetClassID() const override { return CLASS_PARALLAX; }
        Map* Duplicate() const override { return new ParallaxMap(*this); }
        bool IsEqual(const Map* pkOther) const override;

        float m_fOffset = 0.5f;
    };

    class ShaderMap : public Map
    {
    public:
        ShaderMap() = default;
        ShaderMap(const ShaderMap&) = default;
        ShaderMap(NiTexture* pkTexture, uint32_t uiTextureIndex, uint32_t uiID)
            : Map(pkTexture, uiTextureIndex), m_uiID(uiID)
        {
        }
        void LoadBinary(NiStream& kStream) override;
        void SaveBinary(NiStream& kStream) const override;
        uint32_t GetClassID() const override { return CLASS_SHADER; }
        Map* Duplicate() const override { return new ShaderMap(*this); }
        bool IsEqual(const Map* pkOther) const override;

        uint32_t m_uiID = 0;
    };

    NiTexturingProperty();
    // A base map of a source texture made from the file name.
    explicit NiTexturingProperty(const char* pcFileName);
    ~NiTexturingProperty() override;

    unsigned int Type() const override { return TEXTURING; }

    ApplyMode GetApplyMode() const { return ApplyMode(GetField(m_usFlags, 0x000E, 1)); }
    void SetApplyMode(ApplyMode e) { SetField(m_usFlags, e, 0x000E, 1); }
    bool GetMultiTexture() const { return (m_usFlags & 0x0001) != 0; }
    // True forces the bit on; false recomputes it from the maps.
    void SetMultiTexture(bool bOn);
    uint32_t GetDecalMapCount() const { return GetField(m_usFlags, 0x0FF0, 4); }
    uint16_t GetFlags() const { return m_usFlags; }

    // The map array: slot count, and a slot's map (null when empty or
    // beyond the array). Setting deletes the map the slot held and grows
    // the array for a slot beyond it.
    uint32_t GetMapCount() const { return uint32_t(m_kMaps.size()); }
    Map* GetMapAt(uint32_t uiIndex) const
    {
        return uiIndex < m_kMaps.size() ? m_kMaps[uiIndex] : nullptr;
    }
    void SetMapAt(uint32_t uiIndex, Map* pkMap);
    Map* GetBaseMap() const { return GetMapAt(BASE_INDEX); }
    void SetBaseMap(Map* pkMap) { SetMapAt(BASE_INDEX, pkMap); }
    Map* GetDarkMap() const { return GetMapAt(DARK_INDEX); }
    void SetDarkMap(Map* pkMap) { SetMapAt(DARK_INDEX, pkMap); }
    Map* GetDetailMap() const { return GetMapAt(DETAIL_INDEX); }
    void SetDetailMap(Map* pkMap) { SetMapAt(DETAIL_INDEX, pkMap); }
    Map* GetGlossMap() const { return GetMapAt(GLOSS_INDEX); }
    void SetGlossMap(Map* pkMap) { SetMapAt(GLOSS_INDEX, pkMap); }
    Map* GetGlowMap() const { return GetMapAt(GLOW_INDEX); }
    void SetGlowMap(Map* pkMap) { SetMapAt(GLOW_INDEX, pkMap); }
    // Null when the slot holds a map of another kind.
    BumpMap* GetBumpMap() const
    {
        Map* pkMap = GetMapAt(BUMP_INDEX);
        return pkMap && pkMap->GetClassID() == Map::CLASS_BUMP ? static_cast<BumpMap*>(pkMap)
                                                               : nullptr;
    }
    void SetBumpMap(BumpMap* pkMap) { SetMapAt(BUMP_INDEX, pkMap); }
    Map* GetNormalMap() const { return GetMapAt(NORMAL_INDEX); }
    void SetNormalMap(Map* pkMap) { SetMapAt(NORMAL_INDEX, pkMap); }
    ParallaxMap* GetParallaxMap() const
    {
        Map* pkMap = GetMapAt(PARALLAX_INDEX);
        return pkMap && pkMap->GetClassID() == Map::CLASS_PARALLAX
                   ? static_cast<ParallaxMap*>(pkMap)
                   : nullptr;
    }
    void SetParallaxMap(ParallaxMap* pkMap) { SetMapAt(PARALLAX_INDEX, pkMap); }
    Map* GetDecalMap(uint32_t uiDecal) const { return GetMapAt(DECAL_BASE + uiDecal); }
    void SetDecalMap(uint32_t uiDecal, Map* pkMap);

    // Shader maps: none until the first is set.
    uint32_t GetShaderArrayCount() const { return uint32_t(m_kShaderMaps.size()); }
    ShaderMap* GetShaderMap(uint32_t uiIndex) const
    {
        return uiIndex < m_kShaderMaps.size() ? m_kShaderMaps[uiIndex] : nullptr;
    }
    // Inside the array the old map is deleted and replaced (also by null);
    // beyond it a map grows the array and null changes nothing.
    void SetShaderMap(uint32_t uiIndex, ShaderMap* pkMap);

    // The engine-wide map names (kinds 0 to 9), made at start-up.
    static const NiFixedString& GetMapName(uint32_t uiKind);
    // The kind of a name: the same handle, or equal text ignoring case.
    static bool GetMapIndexFromName(const char* pcName, uint32_t& uiKind);
    static void CreateMapNames();
    static void ReleaseMapNames();

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

private:
    void RecountMultiTexture();
    void MoveOldDecals();
    static Map* LoadMap(NiStream& kStream, uint32_t uiIndex);
    static void LinkMap(NiStream& kStream, Map* pkMap);

    uint16_t m_usFlags = 2 << 1;
    std::vector<Map*> m_kMaps;
    std::vector<ShaderMap*> m_kShaderMaps;
};

NiSmartPointer(NiTexturingProperty);
