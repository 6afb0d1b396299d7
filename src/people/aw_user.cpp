/*
 * Copies user list entries, tells bots and tourists from citizens by the first character of the
 * name, and empties or indexes the list.
 */
#include "people/aw_user.h"

#include "core/text.h"

namespace qv {

namespace {
bool StartsWith(const std::string& name, char c) { return !name.empty() && name[0] == c; }
}  // namespace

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

std::int32_t TqvAWUser::GetCitizenOrOwner() const { return StartsWith(Name, '[') ? Privilege : Citizen; }

std::int32_t TqvAWUser::GetPrivilege() const {
  if (Privilege != 0) return Privilege;
  // Reached only with Privilege 0: a plain name with citizen number 12 gives 12, a bot's or
  // tourist's name gives 0.
  return StartsWith(Name, '[') || StartsWith(Name, '"') ? 0 : Citizen;
}

std::string TqvAWUser::GetAddressText() const { return Address == 0 ? std::string() : AddrToDottedQuad(Address); }

void TqvAWUserList::Clear() {
  Entries.Clear();
  CompletedAt = 0;
  // Stored apart from Entries, so they have to be reset along with it.
  Bots = Tourists = Citizens = 0;
}

TqvAWUser* TqvAWUserList::GetUser(int index) const {
  if (index < 0 || index >= Entries.Count()) return nullptr;
  return Entries.ObjectAs<TqvAWUser>(index);
}

}  // namespace qv
