// The value classes of script variables that have no home of their own: numbers,
// texts, indirections, the location-like kinds ("@", "&", "~"), vectors and
// matrices. Each carries the removable flag (set only for variables made while
// the script runs).
#pragma once

#include <cstdint>
#include <string>

#include "core/geometry.h"
#include "core/location.h"
#include "core/string_list.h"
#include "people/avatar.h"
#include "world/rwx.h"

namespace qv {

// "%": a real.
class TqvNum : public TObject {
 public:
  explicit TqvNum(bool removable, double value = 0) : Value(value), Removable(removable) {}
  double Value;
  bool Removable;
};

// "$": a text.
class TqvAlpha : public TObject {
 public:
  explicit TqvAlpha(bool removable, std::string value = {}) : Value(std::move(value)), Removable(removable) {}
  std::string Value;
  bool Removable;
};

// "^": the name of another variable; followed one step by every access.
class TqvPacker : public TObject {
 public:
  explicit TqvPacker(bool removable, std::string target = {}) : Target(std::move(target)), Removable(removable) {}
  std::string Target;
  bool Removable;
};

// "@": a location with its world.
class TqvASLocation : public TqvLocation {
 public:
  explicit TqvASLocation(bool removable) : Removable(removable) {}
  // "<coords>[:<world>]", missing values 0.
  void SetFromText(const std::string& text) { InitFromText(text); }
  bool Removable;
};

// "&": an avatar record; as a location it is where the avatar stands.
class TqvASAvatar : public TqvAvatar {
 public:
  explicit TqvASAvatar(bool removable) : Removable(removable) {}
  bool Removable;
};

// "~": a world-object record; its BuildTag names the add or change request
// whose object number it waits for (0: none). Also the class of the script's
// event object.
class TqvASRWX : public TqvRWX {
 public:
  explicit TqvASRWX(bool removable) : Removable(removable) {}

  bool Removable;
};

// "/v_": three reals (from a location: X west-east, Y altitude, Z north-south, in metres).
class TqvVec : public TObject {
 public:
  explicit TqvVec(bool removable) : Removable(removable) {}
  // "X Y Z" in the general number form.
  std::string ToText() const;
  TVec3D V;
  bool Removable;
};

// "/m_": a 4 x 4 matrix of row vectors (row 3 the translation); starts as the identity.
class TqvMat : public TObject {
 public:
  explicit TqvMat(bool removable) : M(Mat4Identity()), Removable(removable) {}
  // The sixteen values row by row in the general number form.
  std::string ToText() const;
  TMat4D M;
  bool Removable;
};

}  // namespace qv
