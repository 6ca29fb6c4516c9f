#pragma once
// Faults of outside code as exception objects. Hardware faults are not turned into
// exceptions on this platform: the classes exist for code that checks an outside
// library's result and throws the matching one, and the control's guards catch them like
// any other exception.
#include <cstdint>

namespace se_translator {

class exception {
public:
    exception() = default;
    explicit exception(uint32_t code) : code_(code) {}
    uint32_t code() const { return code_; }

private:
    uint32_t code_ = 0;
};

#define NDX_SE_CLASS(name)                      \
    class name : public exception {             \
    public:                                     \
        using exception::exception;             \
    };
NDX_SE_CLASS(guard_page)
NDX_SE_CLASS(datatype_misalignment)
NDX_SE_CLASS(breakpoint)
NDX_SE_CLASS(single_step)
NDX_SE_CLASS(access_violation)
NDX_SE_CLASS(in_page_error)
NDX_SE_CLASS(invalid_handle)
NDX_SE_CLASS(no_memory)
NDX_SE_CLASS(illegal_instruction)
NDX_SE_CLASS(noncontinuable_exception)
NDX_SE_CLASS(invalid_disposition)
NDX_SE_CLASS(array_bounds_exceeded)
NDX_SE_CLASS(flt_denormal_operand)
NDX_SE_CLASS(flt_divide_by_zero)
NDX_SE_CLASS(flt_inexact_result)
NDX_SE_CLASS(flt_invalid_operation)
NDX_SE_CLASS(flt_overflow)
NDX_SE_CLASS(flt_stack_check)
NDX_SE_CLASS(flt_underflow)
NDX_SE_CLASS(int_divide_by_zero)
NDX_SE_CLASS(int_overflow)
NDX_SE_CLASS(priv_instruction)
NDX_SE_CLASS(stack_overflow)
NDX_SE_CLASS(microsoft_cpp)
#undef NDX_SE_CLASS

} // namespace se_translator

// The translator: throws, by value, the class of the fault code (the base class for codes
// without one of its own). It never returns.
[[noreturn]] void TranslateSeException(uint32_t code);
