// The system's exception family. Every exception a tick step may raise derives
// from Exception, whose class name appears in "ERROR in <step>: <class> - <msg>".
#pragma once

#include <stdexcept>
#include <string>

namespace qv {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  virtual const char* ClassName() const { return "Exception"; }
  std::string Message() const { return what(); }
};

#define QV_DECLARE_EXCEPTION(Name, Base)                               \
  class Name : public Base {                                           \
   public:                                                             \
    using Base::Base;                                                  \
    const char* ClassName() const override { return #Name; }           \
  }

// Text that does not read as the number or date asked for.
QV_DECLARE_EXCEPTION(EConvertError, Exception);
// Integer or float arithmetic faults (division by zero, overflow, invalid operation).
QV_DECLARE_EXCEPTION(EMathError, Exception);
QV_DECLARE_EXCEPTION(EDivByZero, EMathError);
QV_DECLARE_EXCEPTION(EZeroDivide, EMathError);
QV_DECLARE_EXCEPTION(EIntOverflow, EMathError);
QV_DECLARE_EXCEPTION(EOverflow, EMathError);
QV_DECLARE_EXCEPTION(EInvalidOp, EMathError);
// A value outside the range its target can hold.
QV_DECLARE_EXCEPTION(ERangeError, Exception);
// List index out of bounds, duplicates refused by a list.
QV_DECLARE_EXCEPTION(EListError, Exception);
QV_DECLARE_EXCEPTION(EStringListError, EListError);
// Files that cannot be opened, created, read or written.
QV_DECLARE_EXCEPTION(EInOutError, Exception);
QV_DECLARE_EXCEPTION(EFOpenError, EInOutError);
QV_DECLARE_EXCEPTION(EFCreateError, EInOutError);

// The class name shown for any exception: ours by ClassName, others by a fixed name.
std::string ExceptionClassName(const std::exception& e);

}  // namespace qv
