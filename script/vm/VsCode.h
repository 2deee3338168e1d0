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

    // The frame keeps the position (VsFrame::m_uiIp), so one code value can
    // run in several frames at once.
    bool Begin(VsFrame& frame, VsHolder& code) override;
    // Runs exactly one instruction.
    VsStatus Execute(VsFrame& frame, VsHolder& code) override;
    // Runs the instruction whose loop turn the stepper has paid, then, while
    // the fast paths are on, further instructions of this frame as long as
    // each returns Continue, leaves this frame on top of its thread and the
    // thread has turns left in VsThread::m_iBudget (one is spent for each).
    // A run of instructions changes nothing else a turn would look at: the
    // thread's state only changes inside natives, which run in frames of
    // their own.
    VsStatus ExecuteRun(VsFrame& frame);
    // Runs the frame's instructions as ExecuteRun does for a frame record
    // that is not on the thread's stack: the first instruction's turn is
    // paid, each further one is spent from m_iBudget. Stops before an exit
    // instruction without running it (answering Exiting, its turn given
    // back), when a handler pushed a frame (Pushed), when no turn is left
    // (Continue), or with the status of an end or an error.
    static constexpr VsStatus kExiting = static_cast<VsStatus>(101);
    static constexpr VsStatus kPushed = static_cast<VsStatus>(100);
    VsStatus RunDetached(VsFrame& frame);
    // A block at start that is one member's direct operator call, its result
    // popped, and its end: run at once on the given thread, this and local
    // object (the block's first turn paid, the rest spent from
    // VsThread::m_iBudget) when the call answers directly and the turns are
    // left; end is then the offset after its end instruction. False, with
    // nothing changed, for any other block or when the long way must run.
    bool RunWhole(VsThread& thread, const VsHolder& self, const VsHolder& local, uint32_t start,
                  uint32_t& end);
    bool FindSourceLine(std::string_view& name, int32_t& line) const override;
    // The source position of the instruction at the given offset.
    bool FindSourceLineAt(uint32_t position, std::string_view& name, int32_t& line) const;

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
    // Takes a code value that the holder alone holds and that has no members
    // of its own (a function or block a finished call let go) to be made
    // again by the next MakeValue, letting go of its block meanwhile; the
    // holder is null afterwards. False (nothing changed) for anything else.
    static bool KeepSpare(VsHolder& value);
    // Lets go of the values kept for reuse by compiled code: spare code
    // values and the literals of every block (when the last machine goes).
    static void ReleaseKeptValues();

private:
    friend struct VsInterp;
    template <int kMode>
    VsStatus Run(VsFrame& frame);
    void ReportErrorSource(VsFrame& frame, uint32_t ip) const;
    VsCodeBlockRef m_spBlock;
    uint32_t m_uiStart = 0;
    uint32_t m_uiIp = 0; // offset of the next instruction
};

using VsCodeValue = VsObj_type<VsCode>;
