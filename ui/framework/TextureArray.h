#pragma once
// A UI texture bank: the loaded form of one scene file that holds nothing
// but textures, as an indexed list. A texture's index is its position among
// the file's top-level objects. The bank is its own loader callback.
#include <cstdint>
#include <vector>

#include "engine/core/property/NiTexture.h"
#include "platform/CFileManager.h"

class CTextureArray : public CCallBackObjectBase
{
public:
    enum LoadState : int32_t
    {
        STATE_IDLE = 0,
        STATE_REQUESTED = 1,
        STATE_LOADED = 2,
        // The file was missing, empty or not a scene file.
        STATE_FAILED = 3,
    };

    CTextureArray() = default;
    // Withdraws any request still queued (no callback reaches a deleted
    // bank) and releases the textures.
    ~CTextureArray() override;

    bool RequestBuffer(CFileRequest& kRequest) override;
    void Parse(CFileRequest& kRequest) override;
    // Fills the bank from scene-file bytes, as the parse does.
    void ParseBytes(const uint8_t* pucBytes, size_t uiSize);

    // The texture at an index (no reference added), or null.
    NiTexture* GetTexture(uint32_t uiIndex) const;
    uint32_t GetTextureCount() const { return static_cast<uint32_t>(m_kTextures.size()); }

    int32_t GetLoadState() const { return m_iLoadState; }
    void SetLoadState(int32_t iState) { m_iLoadState = iState; }

private:
    std::vector<NiTexturePtr> m_kTextures;
    std::vector<uint8_t> m_kBuffer;
    int32_t m_iLoadState = STATE_IDLE;
};
