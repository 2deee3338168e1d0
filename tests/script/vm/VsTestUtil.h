#pragma once
// Helpers for machine tests: captured output, and executable test objects
// that stand in for compiled code (one step per Execute).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/vm/VsBuiltins.h"
#include "script/vm/VsMachine.h"

namespace vstest
{

// Everything the machines under test write.
inline std::string& Out()
{
    static std::string s;
    return s;
}
inline void Capture(const char* text)
{
    Out() += text;
}

struct Machine : VsMachine
{
    Machine()
    {
        SetOutput(Capture);
        Out().clear();
    }
};

using StepFn = std::function<VsStatus(VsFrame&)>;

// Runs its steps in order, one per Execute, then answers Done.  Each frame
// runs a private clone, so the position is per activation.
class Program : public VsBaseObj
{
public:
    Program() = default;
    explicit Program(std::vector<StepFn> steps)
        : m_pSteps(std::make_shared<std::vector<StepFn>>(std::move(steps)))
    {
    }
    VsStatus Execute(VsFrame& frame, VsHolder&) override
    {
        if (!m_pSteps || m_uiPos >= m_pSteps->size())
            return VsStatus::Done;
        return (*m_pSteps)[m_uiPos++](frame);
    }
    std::shared_ptr<std::vector<StepFn>> m_pSteps;
    size_t m_uiPos = 0;
};

inline VsHolder Code(std::vector<StepFn> steps)
{
    return VsHolder(new VsObj_type<Program>(Program(std::move(steps))));
}

inline VsHolder Int(int32_t n)
{
    return VsMachine::MakeInt(n);
}
inline VsHolder Float(float x)
{
    return VsMachine::MakeFloat(x);
}
inline VsHolder Str(std::u16string_view s)
{
    return VsMachine::MakeWString(s);
}
inline VsHolder List(std::initializer_list<VsHolder> items)
{
    VsHolder l = VsMachine::MakeList();
    for (const VsHolder& v : items)
        VsCast<VsList>(l)->PushBack(v);
    return l;
}
inline int32_t AsInt(const VsHolder& h)
{
    const int32_t* v = VsCast<int32_t>(h);
    return v ? *v : -999999;
}
inline std::u16string AsStr(const VsHolder& h)
{
    const VsWString* v = VsCast<VsWString>(h);
    return v ? v->str() : u"<not a string>";
}
inline bool IsError(const VsHolder& h)
{
    return VsIs<VsErrorObj>(h);
}

// Calls a member synchronously with the given arguments.
inline VsHolder Call(VsMachine& m, const VsHolder& obj, const char* name,
                     std::initializer_list<VsHolder> args)
{
    return m.CallMethod(obj, name, List(args), VsMachine::MakePlainInt(0));
}

// A step that appends a mark to a log and sets an integer result.
inline StepFn Mark(std::string& log, std::string mark, int32_t result = 0)
{
    return [&log, mark, result](VsFrame& f)
    {
        log += mark;
        f.SetIntResult(result);
        return VsStatus::Continue;
    };
}
// A block that logs and leaves an integer result (a condition or body).
inline VsHolder Block(std::string& log, std::string mark, int32_t result = 0)
{
    return Code({Mark(log, std::move(mark), result)});
}

} // namespace vstest
