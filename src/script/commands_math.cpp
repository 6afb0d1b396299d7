// Random numbers, trigonometric, hyperbolic, logarithmic and power functions,
// polar and rectangular forms, and distances between location variables.
// Angles are degrees on both sides; the inverse functions give 0 up to (not
// including) 360.
//
// Arguments are read word by word: the target up to the first blank; a
// function of one operand takes the next word and ignores what follows, one
// of two operands takes the next word and then the whole rest of the line;
// the distances take two single words. A target that is no "%" variable or an
// operand that does not fit makes the command do nothing.
//
// A fault of a function (a result that is not finite: the logarithm of 0, an
// overflow, a division by zero) stores 0 or leaves the target as it was, each
// function as it is listed below; Random and RandInt have no guard, so their
// faults are the run's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "core/geometry.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/random.h"
#include "script/action_script.h"
#include "script/script_commands.h"

namespace qv {

namespace {



double Radians(double degrees) { return degrees * kPi / 180; }

// Radians of an inverse function as degrees in [0, 360).
double InverseDegrees(double radians) {
  const double degrees = NormalizeDegrees(CheckedFloat(radians) * 180 / kPi);
  return degrees >= 360 ? 0 : degrees;  // a hair below 0 rounds up to a whole turn
}

// The functions of one operand. What a fault stores: 0 for the first group,
// nothing (the old value stays) for the second.
enum Function {
  kTan, kCoTan, kArcCos, kArcSin, kArcTan, kArcCosh, kArcSinh, kArcTanh, kLn, kLnXP1, kLog10, kLog2, kExp,
  kCos, kSin, kCosh, kSinh, kTanh,
};

bool FaultStoresZero(int f) { return f < kCos; }

double Compute(int f, double a) {
  switch (f) {
    case kCos: return std::cos(Radians(a));
    case kSin: return std::sin(Radians(a));
    case kTan: return std::tan(Radians(a));
    case kCoTan: return CheckedFloatDiv(1, std::tan(Radians(a)));
    case kArcCos: return InverseDegrees(std::acos(std::clamp(a, -1.0, 1.0)));
    case kArcSin: return InverseDegrees(std::asin(std::clamp(a, -1.0, 1.0)));
    case kArcTan: return InverseDegrees(std::atan(a));
    case kCosh: return std::cosh(Radians(a));
    case kSinh: return std::sinh(Radians(a));
    case kTanh: return std::tanh(Radians(a));
    case kArcCosh: return InverseDegrees(std::acosh(std::max(a, 1.0)));
    case kArcSinh: return InverseDegrees(std::asinh(a));
    case kArcTanh: return InverseDegrees(std::atanh(std::clamp(a, -1.0, 1.0)));  // +-1 has no finite result
    case kLn: return std::log(a);
    case kLnXP1: return std::log1p(a);
    case kLog10: return std::log10(a);
    case kLog2: return std::log2(a);
    default: return std::exp(a);
  }
}

// Cos, Sin, Tan, CoTan, the inverse and hyperbolic functions, Ln, LnXP1,
// Log10, Log2, Exp %t A.
TqvFlow OneOperand(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  double a;
  if (!c.Script.IsNumVar(target) || !c.Script.GetNumberArg(Word(rest), a)) return TqvFlow::Next;
  const int f = c.Def->Variant;
  try {
    c.Script.SetNumVar(target, CheckedFloat(Compute(f, a)));
  } catch (const EMathError&) {
    if (FaultStoresZero(f)) c.Script.SetNumVar(target, 0);
  }
  return TqvFlow::Next;
}

enum TwoOperands { kRandom, kRandInt, kRandG, kArcTan2, kPower, kLogN };

// Random, RandInt, RandG %t A B; ArcTan2 %t Y X; Power %t Base Exp; LogN %t Base A.
TqvFlow TwoOperand(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  double a, b;
  if (!c.Script.IsNumVar(target) || !c.Script.GetNumberArg(Word(rest), a) || !c.Script.GetNumberArg(rest, b))
    return TqvFlow::Next;
  const double lo = std::min(a, b), hi = std::max(a, b);
  switch (c.Def->Variant) {
    case kRandom:
      c.Script.SetNumVar(target, CheckedFloat(lo + RandomFloat() * CheckedFloat(hi - lo)));
      return TqvFlow::Next;
    case kRandInt: {
      // 32-bit ends; the count of values is taken in 64 bits, so it never overflows.
      const std::int32_t low = Low32(Round(lo));
      const std::int32_t high = Low32(Round(hi));
      const std::int64_t n = static_cast<std::int64_t>(high) - low + 1;
      c.Script.SetNumVarInt(target, n < 1 ? low : low + RandomInt(n));
      return TqvFlow::Next;
    }
    case kRandG:
      try {
        c.Script.SetNumVar(target, CheckedFloat(RandomGauss(a, b)));
      } catch (const EMathError&) {
      }
      return TqvFlow::Next;
    default: break;
  }
  double result;
  try {
    switch (c.Def->Variant) {
      case kArcTan2: result = InverseDegrees(std::atan2(a, b)); break;
      case kPower: result = CheckedFloat(std::pow(a, b)); break;
      default: result = CheckedFloatDiv(CheckedFloat(std::log(b)), CheckedFloat(std::log(a))); break;  // LogN
    }
  } catch (const EMathError&) {
    result = 0;
  }
  c.Script.SetNumVar(target, result);
  return TqvFlow::Next;
}

// RecFromPol %x %y Angle Radius; PolFromRec %angle %radius X Y. A conversion
// that does not give finite values stores nothing.
TqvFlow Polar(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string first = Word(rest), second = Word(rest);
  double a, b;
  if (!c.Script.IsNumVar(first) || !c.Script.IsNumVar(second) || !c.Script.GetNumberArg(Word(rest), a) ||
      !c.Script.GetNumberArg(rest, b))
    return TqvFlow::Next;
  double u, v;
  try {
    if (c.Def->Variant == 0) {
      RectFromPolar(u, v, Radians(a), b);
      CheckedFloat(u);
      CheckedFloat(v);
    } else {
      double angle;
      PolarFromRect(angle, v, a, b);
      CheckedFloat(v);
      u = InverseDegrees(angle);
    }
  } catch (const EMathError&) {
    return TqvFlow::Next;
  }
  c.Script.SetNumVar(first, u);
  c.Script.SetNumVar(second, v);
  return TqvFlow::Next;
}

enum Distance { kDistance, kDistanceH, kDistanceV, kDistanceNS, kDistanceWE, kAWDistanceNS, kAWDistanceWE };

// Distance, DistanceH, DistanceV ("@" only), DistanceNS, DistanceWE,
// AWDistanceNS, AWDistanceWE %t A B: metres, or coordinate units for the AW forms.
TqvFlow DistanceWord(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest), first = Word(rest), second = Word(rest);
  const int d = c.Def->Variant;
  const TqvLocation* a = d == kDistanceV ? c.Script.GetLocationVarStrict(first) : c.Script.GetLocationVar(first);
  const TqvLocation* b = d == kDistanceV ? c.Script.GetLocationVarStrict(second) : c.Script.GetLocationVar(second);
  if (!c.Script.IsNumVar(target) || !a || !b) return TqvFlow::Next;
  const double dNS = b->GetNSFloat() - a->GetNSFloat();
  const double dWE = b->GetWEFloat() - a->GetWEFloat();
  const double dAlt = b->GetAltitudeFloat() - a->GetAltitudeFloat();
  double result;
  switch (d) {
    case kDistance: result = std::sqrt(dNS * dNS + dWE * dWE + dAlt * dAlt) / 100; break;
    case kDistanceH: result = std::sqrt(dNS * dNS + dWE * dWE) / 100; break;
    case kDistanceV: result = dAlt / 100; break;
    case kDistanceNS: result = dNS / 100; break;
    case kDistanceWE: result = dWE / 100; break;
    case kAWDistanceNS: result = dNS / 1000; break;
    default: result = dWE / 1000; break;
  }
  if (std::isfinite(result)) c.Script.SetNumVar(target, result);
  return TqvFlow::Next;
}

}  // namespace

void RegisterMathCommands(TqvCommandTable& table) {
  table.Add("Random", TwoOperand, 160, kRandom);
  table.Add("RandG", TwoOperand, 161, kRandG);
  table.Add("RandInt", TwoOperand, 162, kRandInt);
  table.Add("Cos", OneOperand, 163, kCos);
  table.Add("Sin", OneOperand, 164, kSin);
  table.Add("Tan", OneOperand, 165, kTan);
  table.Add("CoTan", OneOperand, 166, kCoTan);
  table.Add("ArcCos", OneOperand, 167, kArcCos);
  table.Add("ArcSin", OneOperand, 168, kArcSin);
  table.Add("ArcTan", OneOperand, 169, kArcTan);
  table.Add("ArcTan2", TwoOperand, 170, kArcTan2);
  table.Add("RecFromPol", Polar, 171, 0);
  table.Add("PolFromRec", Polar, 172, 1);
  table.Add("Distance", DistanceWord, 173, kDistance);
  table.Add("DistanceH", DistanceWord, 174, kDistanceH);
  table.Add("DistanceV", DistanceWord, 175, kDistanceV);
  table.Add("DistanceNS", DistanceWord, 176, kDistanceNS);
  table.Add("DistanceWE", DistanceWord, 177, kDistanceWE);
  table.Add("AWDistanceNS", DistanceWord, 178, kAWDistanceNS);
  table.Add("AWDistanceWE", DistanceWord, 179, kAWDistanceWE);
  table.Add("Cosh", OneOperand, 180, kCosh);
  table.Add("Sinh", OneOperand, 181, kSinh);
  table.Add("Tanh", OneOperand, 182, kTanh);
  table.Add("ArcCosh", OneOperand, 183, kArcCosh);
  table.Add("ArcSinh", OneOperand, 184, kArcSinh);
  table.Add("ArcTanh", OneOperand, 185, kArcTanh);
  table.Add("Power", TwoOperand, 186, kPower);
  table.Add("Ln", OneOperand, 187, kLn);
  table.Add("LnXP1", OneOperand, 188, kLnXP1);
  table.Add("Log10", OneOperand, 189, kLog10);
  table.Add("Log2", OneOperand, 190, kLog2);
  table.Add("LogN", TwoOperand, 191, kLogN);
  table.Add("Exp", OneOperand, 192, kExp);
}

}  // namespace qv
