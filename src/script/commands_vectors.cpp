// Vectors ("/v_") and 4 x 4 matrices ("/m_") of scripts: arithmetic through
// the geometry routines of core, and exchange with numbers, texts and
// locations. Points are row vectors (p x M); row 3 is the translation; a
// location is the vector (WE, altitude, NS) / 100 in metres.
//
// Arguments are fields. A vector or matrix argument must name an existing
// variable of its kind, a number a "%" variable or a number, a target "%t" an
// existing "%" variable; otherwise nothing changes (VecSet and MatSet have
// already reset their target by then). A result that is not finite is the
// run's fault, never a stored value.
#include <cmath>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/script_values.h"

namespace qv {

namespace {

// The fields of a command, cut once.
class Fields {
 public:
  explicit Fields(const std::string& args) {
    std::string rest = args;
    // A line holds far fewer fields than this; the bound keeps a huge one cheap.
    while (!Trim(rest).empty() && items_.size() < kMaxFields) items_.push_back(TqvScriptCall::CutField(rest));
  }
  std::size_t Count() const { return items_.size(); }
  const std::string& operator[](std::size_t i) const {
    static const std::string kNone;
    return i < items_.size() ? items_[i] : kNone;
  }

 private:
  static constexpr std::size_t kMaxFields = 8;
  std::vector<std::string> items_;
};

// A result of the arithmetic, checked before it is stored.
double Finite(double value) { return CheckedFloat(value); }

TVec3D Finite(const TVec3D& v) { return {Finite(v.X), Finite(v.Y), Finite(v.Z)}; }

TMat4D Finite(const TMat4D& m) {
  TMat4D r = m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = Finite(r[i][j]);
  return r;
}

TVec3D FromLocation(const TqvLocation& l) {
  return MakeVec3(l.GetWEFloat() / 100, l.GetAltitudeFloat() / 100, l.GetNSFloat() / 100);
}

// The numbers of a list text ("Concat" items), at most `wanted` of them kept;
// `count` is the number of items, counted up to wanted + 1.
std::vector<std::string> ListItems(const std::string& text, std::size_t wanted, std::size_t& count) {
  std::vector<std::string> items;
  count = 0;
  TqvActionScript::VisitListItems(text, [&](const std::string& item) {
    if (items.size() < wanted) items.push_back(item);
    return ++count <= wanted;
  });
  return items;
}

// The text a VecSet or MatSet source gives: a "$" variable's value, else the
// whole text after the target.
std::string VectorSourceText(const TqvActionScript& s, const std::string& field, const std::string& args) {
  std::string value;
  if (s.GetAlphaValue(field, value)) return value;
  std::string rest = args;
  TqvScriptCall::CutField(rest);
  return rest;
}

// ---- vectors ---------------------------------------------------------------------------------------

TqvFlow VecSet(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  TqvVec* r = s.GetVecVar(f[0]);
  if (!r) return TqvFlow::Next;
  r->V = TVec3D{};
  if (const TqvVec* from = s.GetVecVar(f[1])) {
    r->V = from->V;
  } else if (const TqvLocation* l = s.GetLocationVar(f[1])) {
    r->V = Finite(FromLocation(*l));
  } else {
    std::size_t count;
    std::vector<std::string> items = ListItems(VectorSourceText(s, f[1], c.Args), 3, count);
    double xyz[3] = {0, 0, 0};
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!s.GetNumberArg(items[i], xyz[i])) xyz[i] = 0;
    r->V = MakeVec3(xyz[0], xyz[1], xyz[2]);
  }
  return TqvFlow::Next;
}

// VecAdd, VecSbt, VecCross: r := a op b.
TqvFlow VecBinary(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  TqvVec* r = s.GetVecVar(f[0]);
  const TqvVec* a = s.GetVecVar(f[1]);
  const TqvVec* b = s.GetVecVar(f[2]);
  if (!r || !a || !b) return TqvFlow::Next;
  switch (c.Def->Variant) {
    case 0: r->V = Finite(Vec3Add(a->V, b->V)); break;
    case 1: r->V = Finite(Vec3Sub(a->V, b->V)); break;
    default: r->V = Finite(Vec3Cross(a->V, b->V)); break;
  }
  return TqvFlow::Next;
}

TqvFlow VecScale(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  TqvVec* r = s.GetVecVar(f[0]);
  const TqvVec* a = s.GetVecVar(f[1]);
  double factor;
  if (!r || !a || !s.GetNumberArg(f[2], factor)) return TqvFlow::Next;
  r->V = Finite(Vec3Scale(a->V, factor));
  return TqvFlow::Next;
}

TqvFlow VecCombine(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  TqvVec* r = s.GetVecVar(f[0]);
  const TqvVec* a = s.GetVecVar(f[1]);
  const TqvVec* b = s.GetVecVar(f[2]);
  double f1, f2;
  if (!r || !a || !b || !s.GetNumberArg(f[3], f1) || !s.GetNumberArg(f[4], f2)) return TqvFlow::Next;
  r->V = Finite(Vec3Combine(a->V, b->V, f1, f2));
  return TqvFlow::Next;
}

TqvFlow VecLerp(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  TqvVec* r = s.GetVecVar(f[0]);
  const TqvVec* a = s.GetVecVar(f[1]);
  const TqvVec* b = s.GetVecVar(f[2]);
  double t;
  if (!r || !a || !b || !s.GetNumberArg(f[3], t)) return TqvFlow::Next;
  r->V = Finite(Vec3Lerp(a->V, b->V, t));
  return TqvFlow::Next;
}

// VecDot %t a b.
TqvFlow VecDot(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  const TqvVec* a = s.GetVecVar(f[1]);
  const TqvVec* b = s.GetVecVar(f[2]);
  if (!s.IsNumVar(f[0]) || !a || !b) return TqvFlow::Next;
  s.SetNumVar(f[0], Finite(Vec3Dot(a->V, b->V)));
  return TqvFlow::Next;
}

// VecLength (variant 0) and VecNorm, the squared length (1): %t a.
TqvFlow VecLength(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  const TqvVec* a = s.GetVecVar(f[1]);
  if (!s.IsNumVar(f[0]) || !a) return TqvFlow::Next;
  s.SetNumVar(f[0], Finite(c.Def->Variant == 0 ? Vec3Length(a->V) : Vec3SquaredLength(a->V)));
  return TqvFlow::Next;
}

TqvFlow VecNormalize(TqvScriptCall& c) {
  if (TqvVec* a = c.Script.GetVecVar(c.FirstField())) {
    TVec3D v = a->V;
    Vec3Normalize(v);
    a->V = Finite(v);
  }
  return TqvFlow::Next;
}

// VecTransform r a m, or a m (in place).
TqvFlow VecTransform(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  TqvVec* r = s.GetVecVar(f[0]);
  if (!r) return TqvFlow::Next;
  if (const TqvVec* a = s.GetVecVar(f[1])) {
    if (const TqvMat* m = s.GetMatVar(f[2])) r->V = Finite(Vec3TransformPoint(a->V, m->M));
  } else if (const TqvMat* m = s.GetMatVar(f[1])) {
    r->V = Finite(Vec3TransformPoint(r->V, m->M));
  }
  return TqvFlow::Next;
}

// VecGet %x %y %z v, or @l v, or $t v.
TqvFlow VecGet(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  if (s.IsNumVar(f[0]) && s.IsNumVar(f[1]) && s.IsNumVar(f[2])) {
    if (const TqvVec* a = s.GetVecVar(f[3])) {
      s.SetNumVar(f[0], a->V.X);
      s.SetNumVar(f[1], a->V.Y);
      s.SetNumVar(f[2], a->V.Z);
      return TqvFlow::Next;
    }
  }
  const TqvVec* a = s.GetVecVar(f[1]);
  if (!a) return TqvFlow::Next;
  if (TqvLocation* l = s.GetLocationVar(f[0])) {
    l->SetWEFloat(a->V.X * 100);
    l->SetAltitudeFloat(a->V.Y * 100);
    l->SetNSFloat(a->V.Z * 100);
  } else {
    s.SetAlphaVar(f[0], a->ToText());
  }
  return TqvFlow::Next;
}

// ---- matrices -----------------------------------------------------------------------------------------

// Row i of the matrix becomes the vector with w appended.
void SetRow(TMat4D& m, int i, const TVec3D& v, double w) { m[i] = MakeVec4(v, w); }

TqvFlow MatSet(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  TqvMat* r = s.GetMatVar(f[0]);
  if (!r) return TqvFlow::Next;
  r->M = Mat4Identity();
  if (const TqvMat* from = s.GetMatVar(f[1])) {
    r->M = from->M;
    return TqvFlow::Next;
  }
  if (s.GetVecVar(f[1])) {
    const TqvVec* rows[4] = {s.GetVecVar(f[1]), s.GetVecVar(f[2]), s.GetVecVar(f[3]), s.GetVecVar(f[4])};
    if (!rows[1] || !rows[2]) return TqvFlow::Next;
    TMat4D m = Mat4Identity();
    for (int i = 0; i < 3; ++i) SetRow(m, i, rows[i]->V, 0);
    if (rows[3]) SetRow(m, 3, rows[3]->V, 1);
    r->M = m;
    return TqvFlow::Next;
  }
  std::size_t count;
  std::vector<std::string> items = ListItems(VectorSourceText(s, f[1], c.Args), 16, count);
  // 9 items fill the linear part, 12 add the translation row, 16 fill it all.
  const int columns = count == 16 ? 4 : 3;
  if (count != 9 && count != 12 && count != 16) return TqvFlow::Next;
  for (std::size_t k = 0; k < items.size(); ++k) {
    double value;
    if (s.GetNumberArg(items[k], value)) r->M[static_cast<int>(k) / columns][static_cast<int>(k) % columns] = value;
  }
  return TqvFlow::Next;
}

TqvFlow MatIdentity(TqvScriptCall& c) {
  if (TqvMat* m = c.Script.GetMatVar(c.FirstField())) m->M = Mat4Identity();
  return TqvFlow::Next;
}

// MatRotate (variant 0: m := m x R) and MatRotation (1: m := R): m axis angle,
// the axis a vector or three numbers.
TqvFlow MatRotate(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  TqvMat* m = s.GetMatVar(f[0]);
  if (!m) return TqvFlow::Next;
  TVec3D axis;
  double angle;
  if (const TqvVec* v = s.GetVecVar(f[1])) {
    axis = v->V;
    if (!s.GetNumberArg(f[2], angle)) return TqvFlow::Next;
  } else if (!s.GetNumberArg(f[1], axis.X) || !s.GetNumberArg(f[2], axis.Y) || !s.GetNumberArg(f[3], axis.Z) ||
             !s.GetNumberArg(f[4], angle)) {
    return TqvFlow::Next;
  }
  TMat4D r = m->M;
  if (c.Def->Variant == 0) {
    Mat4Rotate(r, axis.X, axis.Y, axis.Z, angle);
  } else {
    r = Mat4Rotation(axis.X, axis.Y, axis.Z, angle);
  }
  m->M = Finite(r);
  return TqvFlow::Next;
}

// MatScale (variant 0: m := m x S) and MatScaling (1: m := S): m x y z.
TqvFlow MatScale(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  TqvMat* m = s.GetMatVar(f[0]);
  double x, y, z;
  if (!m || !s.GetNumberArg(f[1], x) || !s.GetNumberArg(f[2], y) || !s.GetNumberArg(f[3], z))
    return TqvFlow::Next;
  TMat4D scaling = Mat4Scaling(x, y, z);
  m->M = Finite(c.Def->Variant == 0 ? Mat4Multiply(m->M, scaling) : scaling);
  return TqvFlow::Next;
}

// MatTranslate (variant 0): the translation row grows by x y z or by a
// vector; MatTranslation (1): the identity with the translation row x y z.
TqvFlow MatTranslate(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  TqvMat* m = s.GetMatVar(f[0]);
  if (!m) return TqvFlow::Next;
  TVec3D t;
  const TqvVec* v = c.Def->Variant == 0 ? s.GetVecVar(f[1]) : nullptr;
  if (v) {
    t = v->V;
  } else if (!s.GetNumberArg(f[1], t.X) || !s.GetNumberArg(f[2], t.Y) || !s.GetNumberArg(f[3], t.Z)) {
    return TqvFlow::Next;
  }
  if (c.Def->Variant == 0) {
    TMat4D r = m->M;
    r[3].X += t.X;
    r[3].Y += t.Y;
    r[3].Z += t.Z;
    m->M = Finite(r);
  } else {
    TMat4D r = Mat4Identity();
    SetRow(r, 3, t, 1);
    m->M = r;
  }
  return TqvFlow::Next;
}

TqvFlow MatDeterminant(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  const TqvMat* m = s.GetMatVar(f[1]);
  if (!s.IsNumVar(f[0]) || !m) return TqvFlow::Next;
  s.SetNumVar(f[0], Finite(Mat4Determinant(m->M)));
  return TqvFlow::Next;
}

TqvFlow MatInvert(TqvScriptCall& c) {
  if (TqvMat* m = c.Script.GetMatVar(c.FirstField())) {
    TMat4D r = m->M;
    Mat4Invert(r);
    m->M = Finite(r);
  }
  return TqvFlow::Next;
}

TqvFlow MatMul(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  TqvMat* r = s.GetMatVar(f[0]);
  const TqvMat* a = s.GetMatVar(f[1]);
  const TqvMat* b = s.GetMatVar(f[2]);
  if (!r || !a || !b) return TqvFlow::Next;
  r->M = Finite(Mat4Multiply(a->M, b->M));
  return TqvFlow::Next;
}

// MatGet $t m, or three or four vectors and m: the rows' first three elements.
TqvFlow MatGet(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  Fields f(c.Args);
  std::string ignored;
  if (s.GetAlphaValue(f[0], ignored)) {
    if (const TqvMat* m = s.GetMatVar(f[1])) s.SetAlphaVar(f[0], m->ToText());
    return TqvFlow::Next;
  }
  for (std::size_t rows : {3u, 4u}) {
    const TqvMat* m = s.GetMatVar(f[rows]);
    if (!m) continue;
    std::vector<TqvVec*> targets;
    for (std::size_t i = 0; i < rows; ++i)
      if (TqvVec* v = s.GetVecVar(f[i])) targets.push_back(v);
    if (targets.size() != rows) return TqvFlow::Next;
    const TMat4D values = m->M;
    for (std::size_t i = 0; i < rows; ++i) {
      const TVec4D& row = values[static_cast<int>(i)];
      targets[i]->V = MakeVec3(row.X, row.Y, row.Z);
    }
    return TqvFlow::Next;
  }
  return TqvFlow::Next;
}

}  // namespace

void RegisterVectorCommands(TqvCommandTable& table) {
  table.Add("VecSet", VecSet, 6000);
  table.Add("VecAdd", VecBinary, 6001, 0);
  table.Add("VecSbt", VecBinary, 6002, 1);
  table.Add("VecScale", VecScale, 6003);
  table.Add("VecCombine", VecCombine, 6004);
  table.Add("VecDot", VecDot, 6005);
  table.Add("VecCross", VecBinary, 6006, 2);
  table.Add("VecLerp", VecLerp, 6007);
  table.Add("VecLength", VecLength, 6008, 0);
  table.Add("VecNorm", VecLength, 6009, 1);
  table.Add("VecNormalize", VecNormalize, 6010);
  table.Add("VecNormalise", VecNormalize, 6010);
  table.Add("VecTransform", VecTransform, 6011);
  table.Add("VecGet", VecGet, 6020);
  table.Add("MatSet", MatSet, 6100);
  table.Add("MatIdentity", MatIdentity, 6101);
  table.Add("MatRotate", MatRotate, 6102, 0);
  table.Add("MatScale", MatScale, 6103, 0);
  table.Add("MatTranslate", MatTranslate, 6104, 0);
  table.Add("MatRotation", MatRotate, 6105, 1);
  table.Add("MatScaling", MatScale, 6106, 1);
  table.Add("MatTranslation", MatTranslate, 6107, 1);
  table.Add("MatDeterminant", MatDeterminant, 6108);
  table.Add("MatInvert", MatInvert, 6109);
  table.Add("MatMul", MatMul, 6111);
  table.Add("MatGet", MatGet, 6120);
}

}  // namespace qv
