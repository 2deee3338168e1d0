#pragma once

// A program the graphics device runs: a vertex, pixel or geometry program.
// The renderer's program classes derive from it; here it only knows its
// kind.

#include <cstdint>

#include "engine/core/object/NiRTTI.h"
#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"

class NiGPUProgram : public NiRefObject
{
    NiDeclareRootRTTI(NiGPUProgram);

public:
    enum ProgramType : uint32_t
    {
        PROGRAM_VERTEX = 0,
        PROGRAM_PIXEL = 1,
        PROGRAM_GEOMETRY = 2,
        PROGRAM_MAX
    };

    explicit NiGPUProgram(ProgramType eType) : m_eProgramType(eType) {}
    ~NiGPUProgram() override = default;

    NiGPUProgram(const NiGPUProgram&) = delete;
    NiGPUProgram& operator=(const NiGPUProgram&) = delete;

    ProgramType GetProgramType() const { return m_eProgramType; }

protected:
    ProgramType m_eProgramType;
};

using NiGPUProgramPtr = NiPointer<NiGPUProgram>;
