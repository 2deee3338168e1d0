#pragma once
// Compiled code as a runnable value: each Execute decodes and runs exactly
// one instruction, so a thread's step budget counts instructions.

#include <cstdint>
#include <string>
#include <string_view>

#include "script/vm/VsCodeBlock.h"
#include "script/vm/VsObj.h"

class VsCode final : public VsBaseObj
{
public:
    VsCode() = default;
    VsCode(VsCodeBlockRef block, uint32_t start)
        : m_spBlock(std::move(block)), m_uiStart(start), m_uiIp(start)
    {
    }
    // Copies share the block and keep the start offset and the position.
    VsCode(const VsCode&) = default;
    VsCode& operator=(const VsCode&) = default;

    bool Begin(VsFrame& frame, VsHolder& code) override;
    VsStatus Execute(VsFrame& frame, VsHolder& code) override;
    bool FindSourceLine(std::string_view& name, int32_t& line) const override;

    // Fills this code from the bytes of a compiled-script file after checking
    // the header and every instruction; false (with the reason in `error`)
    // leaves it as it was.
    bool LoadCompiled(const uint8_t* data, size_t size, std::string* error = nullptr);

    const VsCodeBlockRef& Block() const { return m_spBlock; }
    void SetBlock(VsCodeBlockRef block, uint32_t start)
    {
        m_spBlock = std::move(block);
        m_uiStart = start;
        m_uiIp = m_uiStart;
    }
    uint32_t StartOffset() const { return m_uiStart; }
    // Offset of the next instruction from the first code byte.
    uint32_t Position() const;

    // The code value of a loaded or compiled script (a VsObj holding a VsCode).
    static VsHolder MakeValue(VsCodeBlockRef block, uint32_t start);

private:
    friend struct VsInterp;
    VsCodeBlockRef m_spBlock;
    uint32_t m_uiStart = 0;
    uint32_t m_uiIp = 0; // offset of the next instruction
};

using VsCodeValue = VsObj_type<VsCode>;
