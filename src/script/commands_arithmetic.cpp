// Number arithmetic on "%" variables: Inc and Dec, the four operations on
// reals, rounding, squares and roots, the modulo family, the larger and the
// smaller, 64-bit integer arithmetic, Abs and Hypot.
//
// Arguments are read word by word: the target up to the first blank, the first
// operand up to the next, and the last operand is the whole rest of the line,
// so a line with an operand too many does nothing. A target that is no "%"
// variable or an operand that is no number makes the command do nothing.
//
// Arithmetic faults (R of a value that is not finite or beyond 64 bits, an
// overflow, a division by zero) are the run's faults, except in the commands
// that guard themselves: Div, IntDiv, Hypot, Mod and ModOne keep the target's
// value, ModNeg stores 0.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "core/numbers.h"
#include "script/action_script.h"
#include "script/script_commands.h"

namespace qv {

namespace {

// The target word of Inc and Dec.
struct StepOperands : TqvLineCache {
  explicit StepOperands(std::string rest) : Target(Word(rest)) {}
  TqvVarRef Target;
};

// Inc %t (variant +1), Dec %t (-1): R(t) plus the step.
TqvFlow StepVariable(TqvScriptCall& c) {
  const TqvVarRef& target = c.Operands<StepOperands>().Target;
  double t;
  if (!c.Script.GetNumValue(target, t)) return TqvFlow::Next;
  c.Script.SetNumVarInt(target, CheckedAdd64(Round(t), c.Def->Variant));
  return TqvFlow::Next;
}

enum Unary { kRound, kSquare, kRoot, kAbs };

// Round, Square, Root %t A (A the rest of the line); Abs %t A (the first word
// only).
TqvFlow UnaryOp(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  if (!c.Script.IsNumVar(target)) return TqvFlow::Next;
  const int op = c.Def->Variant;
  double a;
  if (!c.Script.GetNumberArg(op == kAbs ? Word(rest) : rest, a)) return TqvFlow::Next;
  switch (op) {
    case kRound: c.Script.SetNumVarInt(target, Round(a)); break;
    case kSquare: c.Script.SetNumVar(target, CheckedFloat(a * a)); break;
    case kRoot: c.Script.SetNumVar(target, std::sqrt(std::fabs(a))); break;
    default: c.Script.SetNumVar(target, std::fabs(a)); break;
  }
  return TqvFlow::Next;
}

enum Binary {
  kAdd, kSbt, kMul, kDiv, kMax, kMin, kIntAdd, kIntSbt, kIntMul, kIntDiv, kHypot, kMod, kModOne, kModNeg,
};

// The non-negative remainder of a by m, both taken as 32-bit integers after R
// and the divisor's sign dropped; ModOne wraps into 1..m. Computed directly,
// whatever the size of a.
std::int64_t Modulo(double aValue, double bValue, bool fromOne) {
  std::int64_t a = Low32(Round(aValue));
  const std::int64_t m = std::llabs(Low32(Round(bValue)));
  if (fromOne) --a;
  std::int64_t r = m < 1 ? 0 : ((a % m) + m) % m;
  return fromOne ? r + 1 : r;
}

// The result of a guarded operation: the fault leaves the old value (or 0 for ModNeg).
double GuardedResult(int op, double a, double b, double old) {
  try {
    switch (op) {
      case kDiv: return CheckedFloatDiv(a, b);
      case kIntDiv: {
        const std::int64_t divisor = Round(b);
        const std::int64_t dividend = Round(a);
        return static_cast<double>(CheckedDiv64(dividend, divisor));
      }
      case kHypot: return std::sqrt(CheckedFloat(a * a + b * b));
      case kMod:
      case kModOne: return static_cast<double>(Modulo(a, b, op == kModOne));
      default: {  // ModNeg: truncated, so the remainder takes the sign of a
        const std::int64_t divisor = Round(b);
        const std::int64_t dividend = Round(a);
        return divisor == 0 ? 0 : static_cast<double>(CheckedMod64(dividend, divisor));
      }
    }
  } catch (const EMathError&) {
    return op == kModNeg ? 0 : old;
  }
}

// Add, Sbt, Mul, Div, Max, Min, IntAdd, IntSbt, IntMul, IntDiv, Hypot, Mod,
// ModOne, ModNeg %t A B.
TqvFlow BinaryOp(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  double old;
  if (!c.Script.GetNumValue(target, old)) return TqvFlow::Next;
  double a, b;
  if (!c.Script.GetNumberArg(Word(rest), a) || !c.Script.GetNumberArg(rest, b)) return TqvFlow::Next;
  const int op = c.Def->Variant;
  double result;
  switch (op) {
    case kAdd: result = CheckedFloat(a + b); break;
    case kSbt: result = CheckedFloat(a - b); break;
    case kMul: result = CheckedFloat(a * b); break;
    case kMax: result = a > b ? a : b; break;
    case kMin: result = a < b ? a : b; break;
    case kIntAdd: result = static_cast<double>(CheckedAdd64(Round(a), Round(b))); break;
    case kIntSbt: result = static_cast<double>(CheckedSub64(Round(a), Round(b))); break;
    case kIntMul: {
      // Wraps on overflow, as unsigned 64-bit arithmetic does.
      const auto product = static_cast<std::uint64_t>(Round(a)) * static_cast<std::uint64_t>(Round(b));
      result = static_cast<double>(static_cast<std::int64_t>(product));
      break;
    }
    default: result = GuardedResult(op, a, b, old); break;
  }
  c.Script.SetNumVar(target, result);
  return TqvFlow::Next;
}

}  // namespace

void RegisterArithmeticCommands(TqvCommandTable& table) {
  table.Add("Inc", StepVariable, 101, 1);
  table.Add("Dec", StepVariable, 102, -1);
  table.Add("Add", BinaryOp, 103, kAdd);
  table.Add("Sbt", BinaryOp, 104, kSbt);
  table.Add("Mul", BinaryOp, 105, kMul);
  table.Add("Div", BinaryOp, 106, kDiv);
  table.Add("Round", UnaryOp, 107, kRound);
  table.Add("Square", UnaryOp, 108, kSquare);
  table.Add("Root", UnaryOp, 109, kRoot);
  table.Add("Mod", BinaryOp, 110, kMod);
  table.Add("ModOne", BinaryOp, 111, kModOne);
  table.Add("ModNeg", BinaryOp, 112, kModNeg);
  table.Add("Max", BinaryOp, 113, kMax);
  table.Add("Min", BinaryOp, 114, kMin);
  table.Add("IntAdd", BinaryOp, 115, kIntAdd);
  table.Add("IntSbt", BinaryOp, 116, kIntSbt);
  table.Add("IntMul", BinaryOp, 117, kIntMul);
  table.Add("IntDiv", BinaryOp, 118, kIntDiv);
  table.Add("Abs", UnaryOp, 119, kAbs);
  table.Add("Hypot", BinaryOp, 128, kHypot);
}

}  // namespace qv
