// Acting on other avatars: changing their look, clicking them, teleporting
// them and sending them URLs. Each needs the target present in the caller's
// world.
#include "core/numbers.h"
#include "platform/aw/sim_platform.h"

namespace {

using sim::AttrType;
using sim::Value;

// Handles requests one avatar makes about another. Each function opens a call record, finds the
// calling instance, reads any attributes the request needs, lets TakeFault end the call, and has
// Parties resolve both avatars before rights or text lengths are checked. Only then does it change
// or send something, so a refused request reaches nobody. Bots hear through events, while a target
// with a visitor gets an inbox entry. Every exit hands its code to call.Done.
constexpr std::size_t kUrlLimit = 255;

// The caller's avatar and the target's, or the reason the request fails. The
// target must be someone else unless `mayBeSelf`.
int Parties(sim::Instance& inst, int session, bool mayBeSelf, sim::Avatar*& self,
            sim::Avatar*& target) {
  // Cleared first so that an early refusal leaves no stale pointers behind. Later refusals may
  // leave one or both set, so callers must go by the return code and not by the pointers.
  self = target = nullptr;
  if (int rc = sim::WorldRefusal(inst); rc != 0) return rc;
  // The world is dereferenced only after WorldRefusal has returned 0; keep this order.
  self = inst.world->FindAvatar(inst.session);
  if (self == nullptr) return AW_RC_WORLD_NOT_SET;
  target = inst.world->FindAvatar(session);
  // If the caller is session 7 and asks for 7, this refuses it as if 7 were absent, unless
  // mayBeSelf is true; then self and target are the same avatar.
  if (target == nullptr || (target == self && !mayBeSelf)) return AW_RC_NO_SUCH_SESSION;
  return 0;
}

bool FitsUrlLimit(sim::Platform& p, const char* what, const std::string& text) {
  // The limit is inclusive: 255 passes, 256 is refused. size() counts bytes, so a character stored
  // in several bytes counts more than once.
  if (text.size() <= kUrlLimit) return true;
  p.Violation(std::string("aw_url_send: ") + what + " of " +
              qv::IntToStr(static_cast<std::int64_t>(text.size())) + " characters, at most " +
              qv::IntToStr(static_cast<std::int64_t>(kUrlLimit)) + " allowed");
  return false;
}

}  // namespace

// Caretakers only. Everyone else in the world sees the change (event 1); the
// changed bot hears it too, as a change made from outside.
int aw_avatar_set(int session) {
  sim::Call call("aw_avatar_set", qv::IntToStr(session));
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  // Attributes are read before the fault and the refusals, so a call that fails later has taken
  // them too.
  const int type = call.Take(*inst, AW_AVATAR_NUMBER, AttrType::Int).i;
  const int gesture = call.Take(*inst, AW_AVATAR_GESTURE, AttrType::Int).i;
  int rc = 0;
  if (p.TakeFault("aw_avatar_set", inst->id, rc)) return call.Done(rc);
  sim::Avatar* self = nullptr;
  sim::Avatar* target = nullptr;
  // Passing true lets a caretaker change its own avatar.
  if (rc = Parties(*inst, session, true, self, target); rc != 0) return call.Done(rc);
  if (!inst->world->IsCaretaker(inst->citizen)) return call.Done(AW_RC_NOT_ALLOWED);

  target->type = type;
  target->gesture = gesture;
  // Built after the two assignments, so the event carries the new type and gesture.
  const sim::AttrMap change = sim::Platform::AvatarAttrs(*target, AW_EVENT_AVATAR_CHANGE);
  // With caller 1, bystander 2 and target bot 3 in the world, a visible target means that 2 and 3
  // get the event; an invisible one means that only 3 does.
  for (sim::Instance* other : p.InstancesIn(*inst->world)) {
    if (other->id == inst->id) continue;
    // An avatar nobody sees yet is news only to its own bot.
    if (!target->visible && other->id != target->instance) continue;
    p.QueueEvent(other->id, AW_EVENT_AVATAR_CHANGE, change, true);
  }
  // The loop above has already queued the event, so this passes event number 0 and no attributes
  // and hands over just the inbox entry.
  if (target->visitor != nullptr) {
    sim::InboxEntry entry;
    entry.kind = sim::InboxKind::AvatarSet;
    entry.fromSession = self->session;
    entry.from = self->name;
    entry.attrs[AW_AVATAR_NUMBER] = Value::Int(type);
    entry.attrs[AW_AVATAR_GESTURE] = Value::Int(gesture);
    p.SendToAvatar(*target, 0, {}, std::move(entry));
  }
  return call.Done(0);
}

// The clicked bot and the bystanders hear of it (event 20); the clicker does not.
int aw_avatar_click(int session) {
  sim::Call call("aw_avatar_click", qv::IntToStr(session));
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  int rc = 0;
  if (p.TakeFault("aw_avatar_click", inst->id, rc)) return call.Done(rc);
  sim::Avatar* self = nullptr;
  sim::Avatar* target = nullptr;
  if (rc = Parties(*inst, session, false, self, target); rc != 0) return call.Done(rc);

  sim::AttrMap attrs;
  attrs[AW_AVATAR_SESSION] = Value::Int(self->session);
  attrs[AW_AVATAR_NAME] = Value::Text(self->name);
  attrs[AW_CLICKED_SESSION] = Value::Int(target->session);
  attrs[AW_CLICKED_NAME] = Value::Text(target->name);
  // One map serves every listener, which is why it names both the clicker and the clicked.
  p.SendToWorld(*inst->world, inst->id, AW_EVENT_AVATAR_CLICK, attrs);
  if (target->visitor != nullptr) {
    sim::InboxEntry entry;
    entry.kind = sim::InboxKind::Click;
    entry.fromSession = self->session;
    entry.from = self->name;
    p.SendToAvatar(*target, 0, {}, std::move(entry));
  }
  return call.Done(0);
}

// Eject right or caretaker. A bot hears where to go (event 23) and goes
// itself; a visitor only finds the request in its inbox.
int aw_teleport(int session) {
  sim::Call call("aw_teleport", qv::IntToStr(session));
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  sim::AttrMap attrs;
  attrs[AW_TELEPORT_WORLD] = call.Take(*inst, AW_TELEPORT_WORLD, AttrType::String);
  attrs[AW_TELEPORT_X] = call.Take(*inst, AW_TELEPORT_X, AttrType::Int);
  attrs[AW_TELEPORT_Y] = call.Take(*inst, AW_TELEPORT_Y, AttrType::Int);
  attrs[AW_TELEPORT_Z] = call.Take(*inst, AW_TELEPORT_Z, AttrType::Int);
  attrs[AW_TELEPORT_YAW] = call.Take(*inst, AW_TELEPORT_YAW, AttrType::Int);
  attrs[AW_TELEPORT_WARP] = call.Take(*inst, AW_TELEPORT_WARP, AttrType::Bool);
  int rc = 0;
  if (p.TakeFault("aw_teleport", inst->id, rc)) return call.Done(rc);
  sim::Avatar* self = nullptr;
  sim::Avatar* target = nullptr;
  if (rc = Parties(*inst, session, false, self, target); rc != 0) return call.Done(rc);
  // Checked after Parties, so a caller without the right still gets AW_RC_NO_SUCH_SESSION for an
  // absent target.
  if (!inst->world->Capability(AW_WORLD_EJECT_CAPABILITY, inst->citizen)) {
    return call.Done(AW_RC_NOT_ALLOWED);
  }

  sim::InboxEntry entry;
  entry.kind = sim::InboxKind::Teleport;
  entry.fromSession = self->session;
  entry.from = self->name;
  entry.text = attrs[AW_TELEPORT_WORLD].s;
  entry.attrs = attrs;
  // The world name already sits in entry.text, so the entry's copy of the attributes drops it. The
  // event's own map keeps it, as the bot needs it to know where to go.
  entry.attrs.erase(AW_TELEPORT_WORLD);
  // Both maps are given away here; anything needed from attrs must be read before this line.
  p.SendToAvatar(*target, AW_EVENT_TELEPORT, std::move(attrs), std::move(entry));
  return call.Done(0);
}

// Only the target gets the URL (event 21).
int aw_url_send(int session, const char* url, const char* target) {
  // Null becomes empty text so that the call record can be built. A null url is refused further
  // down, while a null target simply goes out as empty.
  const std::string urlText = url != nullptr ? url : "";
  const std::string targetText = target != nullptr ? target : "";
  sim::Call call("aw_url_send", qv::IntToStr(session) + ", " + urlText + ", " + targetText);
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  const Value viewer3d = call.Take(*inst, AW_URL_TARGET_3D, AttrType::Bool);
  const Value post = call.Take(*inst, AW_URL_POST, AttrType::String);
  int rc = 0;
  if (p.TakeFault("aw_url_send", inst->id, rc)) return call.Done(rc);
  // Tests the pointer and not urlText, so an empty URL passes this check and only a null one is
  // refused.
  if (url == nullptr) return call.Done(AW_RC_NULL_POINTER);
  sim::Avatar* self = nullptr;
  sim::Avatar* to = nullptr;
  if (rc = Parties(*inst, session, false, self, to); rc != 0) return call.Done(rc);
  // The second check is skipped when the first fails, so if both texts are too long only the URL
  // is reported as a violation.
  if (!FitsUrlLimit(p, "URL", urlText) || !FitsUrlLimit(p, "target", targetText)) {
    return call.Done(AW_RC_STRING_TOO_LONG);
  }

  sim::AttrMap attrs;
  attrs[AW_AVATAR_SESSION] = Value::Int(self->session);
  attrs[AW_AVATAR_NAME] = Value::Text(self->name);
  attrs[AW_URL_NAME] = Value::Text(urlText);
  attrs[AW_URL_TARGET] = Value::Text(targetText);
  attrs[AW_URL_POST] = post;
  attrs[AW_URL_TARGET_3D] = viewer3d;
  sim::InboxEntry entry;
  entry.kind = sim::InboxKind::Url;
  entry.fromSession = self->session;
  entry.from = self->name;
  entry.text = urlText;
  entry.attrs[AW_URL_TARGET] = Value::Text(targetText);
  entry.attrs[AW_URL_POST] = post;
  entry.attrs[AW_URL_TARGET_3D] = viewer3d;
  p.SendToAvatar(*to, AW_EVENT_URL, std::move(attrs), std::move(entry));
  // attrs and entry have been moved from by now; urlText is still whole because they were given
  // copies of it.
  p.Note(*inst->world, sim::TranscriptKind::Url, *self, to, urlText);
  return call.Done(0);
}
