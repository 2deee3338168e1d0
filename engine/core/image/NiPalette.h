#pragma once
// A colour table for palettised pixel data. Every palette sits in one
// engine-wide list (under its own lock) for its whole life.
#include <cstdint>

#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiStream.h"

class NiPalette : public NiObject
{
    NiDeclareRTTI;
    NiDeclareClone(NiPalette);
    NiDeclareStream;

public:
    struct PaletteEntry
    {
        uint8_t m_ucRed = 0;
        uint8_t m_ucGreen = 0;
        uint8_t m_ucBlue = 0;
        uint8_t m_ucAlpha = 0;
        bool operator==(const PaletteEntry&) const = default;
    };
    // Renderer-owned data kept with the palette; deleted when the palette
    // changes or dies.
    class RendererData
    {
    public:
        virtual ~RendererData() = default;
    };

    NiPalette();
    NiPalette(bool hasAlpha, uint32_t entries, const PaletteEntry* entryData);
    NiPalette(const NiPalette& other);
    NiPalette& operator=(const NiPalette& other);
    ~NiPalette() override;

    bool GetHasAlpha() const { return m_bAlpha; }
    void SetAlpha(bool alpha) { m_bAlpha = alpha; }
    uint32_t GetNumEntries() const { return m_uiEntries; }
    PaletteEntry* GetEntries() { return m_pkPalette; }
    const PaletteEntry* GetEntries() const { return m_pkPalette; }
    uint32_t GetRevisionID() const { return m_uiRevID; }
    void MarkAsChanged() { m_uiRevID++; }
    RendererData* GetRendererData() const { return m_pkRendererData; }
    void SetRendererData(RendererData* data);

    // The entry, or opaque black past the table.
    PaletteEntry GetEntryOrBlack(uint32_t index) const;

    // The engine-wide list.
    static NiPalette* GetListHead();
    NiPalette* GetNext() const { return m_pkNext; }
    static uint32_t GetListCount();

    void GetViewerStrings(NiViewerStringsArray* strings) override;

private:
    void SetEntries(uint32_t entries, const PaletteEntry* entryData);
    void AddToList();
    void RemoveFromList();

    bool m_bAlpha = false;
    uint32_t m_uiEntries = 0;
    uint32_t m_uiRevID = 1;
    PaletteEntry* m_pkPalette = nullptr;
    RendererData* m_pkRendererData = nullptr;
    NiPalette* m_pkPrev = nullptr;
    NiPalette* m_pkNext = nullptr;
};
NiSmartPointer(NiPalette);
