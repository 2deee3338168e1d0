// The scripts the script manager loads by name: the start script (compiled,
// as the game ships it) and a few game scripts as UTF-16 sources, which the
// host compiles when it loads them.
#include <string>
#include <string_view>

#include "script/vm/VsCode.h"
#include "script/vm/VsCodeBlock.h"
#include "script/vm/VsCompiler.h"
#include "tools/sampledata/SampleData.h"

namespace sampledata
{
namespace
{
// Definitions every later script finds in the root.
constexpr std::string_view kStartScript = R"(// Shared by every script of the game.
WaitSeconds = def (s) { Wait(s); };
PickOne = def (n) { return Rand(n); };
)";

// A shop keeper's script: the shop screen calls its state functions.
constexpr std::string_view kShopScript = R"(ShopTop = def () { Sound.PlaySE(1); };
ShopBuy = def () { };
ShopSell = def () { };
ShopEnd = def () { };
OnCancelEvent = def () { };
Wait(1);
)";

constexpr std::string_view kPartnerScript = R"(OnCancelEvent = def () { };
Wait(1);
)";

constexpr std::string_view kSacrificeScript = R"(Sound.Music(-1);
Wait(1);
)";

Bytes Utf16(std::string_view kText)
{
    Bytes k;
    k.reserve(kText.size() * 2);
    for (char c : kText)
    {
        k.push_back(static_cast<uint8_t>(c));
        k.push_back(0);
    }
    return k;
}

void PutWord(Bytes& k, uint32_t uiValue)
{
    for (int i = 0; i < 4; ++i)
        k.push_back(static_cast<uint8_t>(uiValue >> (8 * i)));
}

// The compiled-script file of a source: "VS00", start offset, code length,
// two zero words, the code.
Bytes Compile(std::string_view kText, const char* pcName)
{
    std::u16string kSource;
    for (char c : kText)
        kSource.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
    VsCompiler kCompiler;
    kCompiler.SetOutput([](const char*) {});
    VsCode kCode;
    if (!kCompiler.Compile(kSource, kCode, pcName) || !kCode.Block())
        return {};
    const std::vector<uint8_t>& kBytes = kCode.Block()->code;
    Bytes k = {'V', 'S', '0', '0'};
    PutWord(k, kCode.StartOffset());
    PutWord(k, static_cast<uint32_t>(kBytes.size()));
    PutWord(k, 0);
    PutWord(k, 0);
    k.insert(k.end(), kBytes.begin(), kBytes.end());
    return k;
}
} // namespace

void WriteScriptData(Output& kOut)
{
    const Bytes kStart = Compile(kStartScript, "Script/Start");
    if (kStart.empty())
        kOut.Fail("the start script does not compile");
    else
        kOut.WriteData("Script/Start.sx", kStart);
    kOut.WriteData("$/Script/shop/Shop00.sol", Utf16(kShopScript));
    kOut.WriteData("$/Script/partner/StartPartner.sol", Utf16(kPartnerScript));
    kOut.WriteData("$/Script/other/Sacrifice.sol", Utf16(kSacrificeScript));
}

} // namespace sampledata
