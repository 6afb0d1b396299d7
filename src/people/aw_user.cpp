#include "people/aw_user.h"

namespace qv {

void TqvAWUser::Assign(const TqvAWUser* other) {
  if (other == nullptr) return;
  Name = other->Name;
  SecondText = other->SecondText;
  ThirdText = other->ThirdText;
  Citizen = other->Citizen;
  Privilege = other->Privilege;
  State = other->State;
  Address = other->Address;
  Id = other->Id;
}

}  // namespace qv
