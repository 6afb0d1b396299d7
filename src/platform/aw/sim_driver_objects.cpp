// sim::Driver: the objects of the worlds.
#include <stdexcept>

#include "core/numbers.h"
#include "platform/aw/sim_driver.h"

namespace sim {

// Setup path: it writes straight to the store and calls nothing that sends an event, unlike
// VisitorBuild, which goes through BuildObject.
int Driver::PlaceObject(const std::string& universe, const std::string& world, const SimObject& object) {
  World& w = W(universe, world);
  const int number = w.objects.Add(object);
  // The count attribute is held apart from the store, so it has to be refreshed after each direct
  // Add.
  w.attrs[AW_WORLD_OBJECT_COUNT] = Value::Int(w.objects.Count());
  return number;
}

int Driver::VisitorBuild(int session, SimObject object) {
  Visitor& v = FindVisitor(session, true);
  const Avatar& a = VisitorAvatar(session);
  // Whatever number and owner the caller filled in are overwritten: the builder's citizen becomes
  // the owner. Only a nonzero timestamp is kept.
  object.number = 0;
  object.owner = a.citizen;
  if (object.timestamp == 0) object.timestamp = UnixNow();
  object.session = session;
  return BuildObject(*platform_, *v.world, std::move(object));
}

int Driver::VisitorChange(int session, int number, SimObject object) {
  Visitor& v = FindVisitor(session, true);
  // Removal comes first, so an unknown number throws before anything is built. The replacement
  // then passes through VisitorBuild and belongs to whoever changed it.
  if (!RemoveObject(*platform_, *v.world, number, session)) {
    throw std::invalid_argument("no object " + qv::IntToStr(number) + " in " + v.world->name);
  }
  return VisitorBuild(session, std::move(object));
}

void Driver::VisitorDelete(int session, int number) {
  Visitor& v = FindVisitor(session, true);
  if (!RemoveObject(*platform_, *v.world, number, session)) {
    throw std::invalid_argument("no object " + qv::IntToStr(number) + " in " + v.world->name);
  }
}

void Driver::SetQueryRoundSectors(int sectors) { platform_->queryRoundSectors = sectors < 0 ? 0 : sectors; }

void Driver::RefuseNextObject(int rc, int instance) { FailNext(kObjectRefusal, rc, instance); }

std::vector<SimObject> Driver::Objects(const std::string& universe, const std::string& world) const {
  return W(universe, world).objects.All();
}

// Refers to the live store, so later changes show through; Objects returns a separate list.
const ObjectStore& Driver::WorldObjects(const std::string& universe, const std::string& world) const {
  return W(universe, world).objects;
}

}  // namespace sim
