// Feeds arbitrary bytes to the UI's readers and its text layout: the first
// byte picks the target, the rest is the input. The font database and the
// chip table are files; the layout takes the bytes as UTF-16 text with its
// escapes and key-icon codes, and the Shift-JIS converter as 8-bit text. No
// reader may read past what it was given or crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/framework/text/TextMeasure.h"
#include "ui/framework/text/TextRenderer.h"
#include "ui/framework/text/WideString.h"
#include "ui/framework/widgets/UIChipUVMT.h"

namespace
{
// A small font: ASCII 10 wide, lines 20 high, and the fallback glyph.
std::vector<uint8_t> SmallFont()
{
    std::vector<uint8_t> kBytes = {0, 0, 20, 1, 0, 0, 0, 0};
    uint16_t usCount = 0;
    auto add = [&](uint16_t usCode)
    {
        const uint8_t aucRecord[8] = {uint8_t(usCode), uint8_t(usCode >> 8), 0, 0, 0, 0, 10, 0};
        kBytes.insert(kBytes.end(), aucRecord, aucRecord + 8);
        ++usCount;
    };
    for (uint16_t c = 0x20; c < 0x7F; ++c)
        add(c);
    add(0x25CF);
    kBytes[0] = uint8_t(usCount);
    kBytes[1] = uint8_t(usCount >> 8);
    return kBytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    const size_t n = size - 1;
    // An exact-size copy, so that any read past the end is caught.
    std::unique_ptr<uint8_t[]> file(new uint8_t[n ? n : 1]);
    if (n)
        std::memcpy(file.get(), data + 1, n);

    switch (pick % 4)
    {
    case 0:
    {
        CFontDataManager kFont("", "");
        if (kFont.ParseDatabase(std::vector<uint8_t>(file.get(), file.get() + n)))
            for (uint32_t c = 0; c < 0x10000; c += 97)
                kFont.FindGlyph(static_cast<uint16_t>(c));
        break;
    }
    case 1:
    {
        CUIChipUVMT kTable;
        kTable.Parse(file.get(), n);
        for (int32_t i = -1; i < 700; i += 7)
            kTable.SelectRecord(i, i & 1, i & 2);
        break;
    }
    case 2:
    {
        // UTF-16 text, zero-terminated in a copy of exact size.
        std::unique_ptr<char16_t[]> text(new char16_t[n / 2 + 1]);
        for (size_t i = 0; i < n / 2; ++i)
            text[i] = static_cast<char16_t>(file[2 * i] | (file[2 * i + 1] << 8));
        text[n / 2] = 0;
        CTextRenderer* pkRenderer = CreateTextRenderer();
        pkRenderer->LoadFontsFromMemory(SmallFont());
        pkRenderer->SetWrapWidth(n ? file[0] : 0);
        pkRenderer->SetAlignment(n > 1 ? file[1] % 3 : 0);
        TextLines kLines;
        pkRenderer->LayoutText(0.0f, 0.0f, text.get(), kLines);
        WrapWords(text.get(), 100.0f);
        DestroyTextRenderer();
        break;
    }
    case 3:
    {
        std::unique_ptr<char[]> text(new char[n + 1]);
        std::memcpy(text.get(), file.get(), n);
        text[n] = 0;
        char16_t akOut[64];
        ShiftJisToWide(akOut, 64, text.get());
        break;
    }
    }
    return 0;
}
