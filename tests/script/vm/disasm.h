/*
 * Turns a code byte vector into the space-separated mnemonic listing that the compiler tests
 * compare against. It walks the bytes once from offset 0 and reads each operand with the VsRead
 * helpers before stepping past it. def(n) only prints its operand and does not skip the body, so
 * the body's instructions follow inline. An unknown opcode prints as illegal(n) and takes one
 * byte. Operands are read without bounds checks, so the input must be complete code.
 */
#pragma once
// A readable listing of verified code for the tests: one mnemonic per
// instruction, operands in parentheses, separated by spaces. Function bodies
// are listed inline, as they lie in the code.
#include <string>
#include <vector>

#include "script/vm/VsCodeBlock.h"
#include "script/vm/VsLexer.h"

inline std::string Disassemble(const std::vector<uint8_t>& code)
{
    std::string out;
    size_t p = 0;
    auto add = [&](const std::string& s)
    {
        if (!out.empty())
            out += ' ';
        out += s;
    };
    while (p < code.size())
    {
        const uint8_t op = code[p++];
        switch (op)
        {
        case op_end: add("end"); break;
        case op_object: add("object"); break;
        case op_int:
            add("int(" + std::to_string(VsReadI32(&code[p])) + ")");
            p += 4;
            break;
        case op_float:
        {
            // std::to_string prints a float with six decimals, hence float(1.500000) in the
            // listings.
            std::string f = std::to_string(VsReadF32(&code[p]));
            add("float(" + f + ")");
            p += 4;
            break;
        }
        case op_wstring:
        {
            // n counts UTF-16 units, each stored low byte first, so the operand spans 2 + 2n
            // bytes.
            const int16_t n = VsReadI16(&code[p]);
            std::u16string s;
            for (int i = 0; i < n; ++i)
                s.push_back(
                    static_cast<char16_t>(code[p + 2 + 2 * i] | (code[p + 3 + 2 * i] << 8)));
            add("wstring(" + VsNarrow(s) + ")");
            p += 2 + 2 * static_cast<size_t>(n);
            break;
        }
        case op_def:
            add("def(" + std::to_string(VsReadI32(&code[p])) + ")");
            p += 4;
            break;
        case op_list:
            add("list(" + std::to_string(VsReadI32(&code[p])) + ")");
            p += 4;
            break;
        case op_root: add("root"); break;
        case op_this: add("this"); break;
        case op_local: add("local"); break;
        case op_getargv:
            add("getargv(" + std::to_string(VsReadI16(&code[p])) + ")");
            p += 2;
            break;
        case op_args: add("args"); break;
        case op_result: add("result"); break;
        case op_popresult: add("popresult"); break;
        case op_popstack: add("popstack"); break;
        case op_exit:
            add("exit(" + std::to_string(VsReadI16(&code[p])) + ")");
            p += 2;
            break;
        case op_nop: add("nop"); break;
        case op_operate: add("operate"); break;
        case op_new: add("new"); break;
        case op_getattr:
        case op_setattr:
        case op_sendmsg:
        {
            // Name operands have no fixed width: VsReadName takes the whole code and the operand's
            // offset and returns the text with the offset just past the operand, which p then
            // takes.
            const VsNameRef n = VsReadName(code, p);
            add(std::string(op == op_getattr   ? "getattr("
                            : op == op_setattr ? "setattr("
                                               : "sendmsg(") +
                std::string(n.text) + ")");
            p = n.next;
            break;
        }
        // An unknown byte takes one position, so the walk stays in step, as in the "illegal bytes
        // are single instructions" file test.
        default: add("illegal(" + std::to_string(op) + ")"); break;
        }
    }
    return out;
}
