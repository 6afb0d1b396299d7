// sim::Driver: visitors, the anomalies of avatar reports, and what the people
// in the worlds said and received.
#include <cstdint>
#include <stdexcept>

#include "core/numbers.h"
#include "core/text.h"
#include "platform/aw/sim_driver.h"

namespace sim {

namespace {

// The marks are part of the name as others see it: a plan named Bob gives "Bob" in quotes for a
// tourist, [Bob] for a bot and plain Bob for a citizen. Enter stores this form in both the visitor
// record and the avatar.
std::string DisplayName(const VisitorPlan& v) {
  switch (v.kind) {
    case VisitorKind::Tourist: return "\"" + v.name + "\"";
    case VisitorKind::Bot: return "[" + v.name + "]";
    case VisitorKind::Citizen: break;
  }
  return v.name;
}

// Leaves the address and the visitor pointer unset. Enter fills them in for a real arrival, while
// ChangeUnknown needs only the attributes of an avatar that is in no world.
Avatar AvatarOf(const VisitorPlan& v, int session) {
  Avatar a;
  a.session = session;
  a.name = DisplayName(v);
  a.citizen = v.citizen;
  a.privilege = v.privilege;
  a.browserBuild = v.browserBuild;
  a.x = v.x;
  a.y = v.y;
  a.z = v.z;
  a.yaw = v.yaw;
  a.tilt = v.tilt;
  a.type = v.avatar;
  a.gesture = v.gesture;
  a.state = v.state;
  a.visible = true;
  return a;
}

// A visitor without an address of its own gets 10.1.x.y after its name, so it
// comes back from the same address.
std::int32_t VisitorAddress(const VisitorPlan& v) {
  if (!v.address.empty()) {
    // A malformed address throws rather than falling back to a derived one, so a typo in a test
    // plan shows up at once.
    if (!qv::IsDottedQuad(v.address))
      throw std::invalid_argument("not an IPv4 address: " + v.address);
    return qv::DottedQuadToAddr(v.address);
  }
  // FNV-1a over the displayed name, in unsigned 32-bit arithmetic that wraps by definition. The
  // unsigned char loop variable keeps bytes above 127 from being sign-extended. The two lowest
  // bytes become the last two parts of the address: a hash ending in hex 0A14 gives 10.1.10.20.
  // Since the marks are hashed too, the tourist and the citizen of one name are hashed from
  // different text.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : DisplayName(v)) hash = (hash ^ c) * 16777619u;
  return qv::DottedQuadToAddr("10.1." + qv::IntToStr((hash >> 8) & 0xFF) + "." +
                              qv::IntToStr(hash & 0xFF));
}

// Fills in the sender and the text only. Callers whose message has further parts, such as SendUrl
// and ConsoleMessage, set the entry's attrs themselves.
InboxEntry From(const Avatar& sender, InboxKind kind, std::string text = {}) {
  InboxEntry e;
  e.kind = kind;
  e.fromSession = sender.session;
  e.from = sender.name;
  e.text = std::move(text);
  return e;
}

}  // namespace

// ---- lookups ---------------------------------------------------------------------

Visitor& Driver::FindVisitor(int session, bool present) const {
  // Session numbers are handed out per universe, so one number can name visitors in several. The
  // search therefore goes through all of them and throws on a second match instead of picking one.
  // With `present` set, visitors without a world are skipped first, so a departed namesake causes
  // no conflict; without it, departed visitors count as well.
  Visitor* found = nullptr;
  auto bySession = platform_->visitorsBySession.find(session);
  if (bySession != platform_->visitorsBySession.end()) {
    for (Visitor* v : bySession->second) {
      if (present && v->world == nullptr) continue;
      if (found != nullptr) {
        throw std::invalid_argument("session " + qv::IntToStr(session) +
                                    " names visitors of several universes");
      }
      found = v;
    }
  }
  if (found == nullptr) {
    throw std::invalid_argument(std::string(present ? "no present visitor" : "no visitor") +
                                " with session " + qv::IntToStr(session));
  }
  return *found;
}

Avatar& Driver::VisitorAvatar(int session) const {
  Visitor& v = FindVisitor(session, true);
  Avatar* a = v.world->FindAvatar(session);
  // A visitor whose world is set must have an avatar in that world's list. A miss means the
  // simulation's own state is broken, hence logic_error and not the invalid_argument used for bad
  // sessions.
  if (a == nullptr) throw std::logic_error("visitor without an avatar");
  return *a;
}

// Searches the avatar lists of the worlds rather than the visitor records, so bots are found too;
// the anomalies rely on that. As in FindVisitor, a session matching twice throws.
std::pair<World*, Avatar*> Driver::FindPresent(int session) const {
  std::pair<World*, Avatar*> found{nullptr, nullptr};
  for (const auto& u : platform_->universes) {
    for (const auto& w : u->worlds) {
      Avatar* a = w->FindAvatar(session);
      if (a == nullptr) continue;
      if (found.second != nullptr) {
        throw std::invalid_argument("session " + qv::IntToStr(session) +
                                    " is present in several universes");
      }
      found = {w.get(), a};
    }
  }
  if (found.second == nullptr)
    throw std::invalid_argument("no avatar with session " + qv::IntToStr(session));
  return found;
}

// ---- visitors --------------------------------------------------------------------------

EnterResult Driver::Enter(const std::string& universe, const std::string& world,
                          const VisitorPlan& v) {
  Universe& u = U(universe);
  World& w = W(universe, world);
  // Worked out before the refusals because the ejection check needs it. A bad address thus throws
  // even when the world is stopped.
  const std::int32_t address = VisitorAddress(v);
  // The order decides which refusal a visitor gets when several apply: stopped world, then
  // ejection, then the enter right. Being a caretaker waives only the last, so an ejected
  // caretaker stays out. A refused visitor uses up no session number and leaves no record.
  if (!w.running) return {AW_RC_WORLD_NOT_RUNNING, 0};
  if (w.IsEjected(address, v.citizen, UnixNow())) return {AW_RC_EJECTED, 0};
  if (!w.IsCaretaker(v.citizen) && !w.HasRight(AW_WORLD_ENTER_RIGHT, v.citizen)) {
    return {AW_RC_NOT_WELCOME, 0};
  }

  auto record = std::make_unique<Visitor>();
  record->universe = &u;
  record->world = &w;
  record->session = u.NewSession();
  record->name = DisplayName(v);
  Avatar a = AvatarOf(v, record->session);
  a.address = address;
  // The raw pointer has to be taken before the record is moved into the platform, which holds it
  // from then on. It also marks the avatar as a visitor's: ClickAvatar tests it before writing to
  // an inbox.
  a.visitor = record.get();
  platform_->AddVisitor(std::move(record));
  // The avatar joins the list before its arrival is shown, so it can already be found by session
  // at that point.
  w.avatars.push_back(a);
  platform_->ShowArrival(w, a);
  return {0, a.session};
}

// Updates the stored avatar first and then builds the event from it, so the change event reports
// the new position together with the gesture and state left from before. Tilt stays as it was.
void Driver::Move(int session, int x, int y, int z, int yaw) {
  Avatar& a = VisitorAvatar(session);
  a.x = x;
  a.y = y;
  a.z = z;
  a.yaw = yaw;
  // The second argument is the instance to leave out, as DuplicateAdd uses it for a bot's own; 0
  // leaves out none, since a visitor is moved by the driver and not by an instance.
  platform_->SendToWorld(*FindVisitor(session, true).world, 0, AW_EVENT_AVATAR_CHANGE,
                         Platform::SharedAvatarAttrs(a, AW_EVENT_AVATAR_CHANGE));
}

void Driver::Gesture(int session, int gesture) {
  Avatar& a = VisitorAvatar(session);
  a.gesture = gesture;
  platform_->SendToWorld(*FindVisitor(session, true).world, 0, AW_EVENT_AVATAR_CHANGE,
                         Platform::SharedAvatarAttrs(a, AW_EVENT_AVATAR_CHANGE));
}

void Driver::Say(int session, const std::string& text) {
  World& w = *FindVisitor(session, true).world;
  const Avatar& a = VisitorAvatar(session);
  // The number after the avatar is the chat type: 0 for speech here, 1 in Broadcast, 2 in Whisper.
  platform_->SendToWorld(w, 0, AW_EVENT_CHAT, Platform::SharedChatAttrs(a, 0, text));
  platform_->Note(w, TranscriptKind::Say, a, nullptr, text);
}

void Driver::Broadcast(int session, const std::string& text) {
  World& w = *FindVisitor(session, true).world;
  const Avatar& a = VisitorAvatar(session);
  platform_->SendToWorld(w, 0, AW_EVENT_CHAT, Platform::SharedChatAttrs(a, 1, text));
  platform_->Note(w, TranscriptKind::Broadcast, a, nullptr, text);
}

void Driver::Whisper(int session, int to, const std::string& text) {
  World& w = *FindVisitor(session, true).world;
  const Avatar& a = VisitorAvatar(session);
  const Avatar* target = w.FindAvatar(to);
  // The target must be in the speaker's own world and be someone else. The check precedes both the
  // sending and the note, so a failed whisper leaves no trace in the transcript.
  if (target == nullptr || to == session) {
    throw std::invalid_argument("no one else with session " + qv::IntToStr(to) + " in " + w.name);
  }
  // Carries the message in two forms, since the target may be a bot or a visitor: the event with
  // its attributes for a bot's instance, the entry for a visitor's inbox.
  platform_->SendToAvatar(*target, AW_EVENT_CHAT, Platform::ChatAttrs(a, 2, text),
                          From(a, InboxKind::Whisper, text));
  platform_->Note(w, TranscriptKind::Whisper, a, target, text);
}

void Driver::ClickAvatar(int session, int clicked) {
  World& w = *FindVisitor(session, true).world;
  const Avatar& a = VisitorAvatar(session);
  const Avatar* target = w.FindAvatar(clicked);
  if (target == nullptr)
    throw std::invalid_argument("no session " + qv::IntToStr(clicked) + " in " + w.name);
  AttrMap attrs;
  attrs[AW_AVATAR_SESSION] = Value::Int(a.session);
  attrs[AW_AVATAR_NAME] = Value::Text(a.name);
  attrs[AW_CLICKED_SESSION] = Value::Int(target->session);
  attrs[AW_CLICKED_NAME] = Value::Text(target->name);
  // The instances in the world hear of the click whoever was clicked. The inbox entry below is an
  // addition for a clicked visitor; clicking oneself is allowed and sends the event alone.
  platform_->SendToWorld(w, 0, AW_EVENT_AVATAR_CLICK, attrs);
  if (target->visitor != nullptr && target->session != session) {
    platform_->SendToAvatar(*target, 0, {}, From(a, InboxKind::Click));
  }
}

// Object events carry the object's record only where the world's build has it
// (clicks from 39 on; selections never).
void Driver::ObjectEvent(int event, int session, const ClickedObject& object) {
  World& w = *FindVisitor(session, true).world;
  const Avatar& a = VisitorAvatar(session);
  AttrMap attrs;
  attrs[AW_AVATAR_SESSION] = Value::Int(a.session);
  attrs[AW_AVATAR_NAME] = Value::Text(a.name);
  // The cell is derived from the object's position, so it cannot disagree with the coordinates
  // given.
  attrs[AW_CELL_X] = Value::Int(CellOf(object.x));
  attrs[AW_CELL_Z] = Value::Int(CellOf(object.z));
  attrs[AW_OBJECT_NUMBER] = Value::Int(object.number);
  // Both conditions must hold: a click in a world of build 38 carries just the clicker, the cell
  // and the number, and so does a selection in any build. With at(), a world lacking the build
  // attribute throws instead of gaining an empty one.
  if (event == AW_EVENT_OBJECT_CLICK && w.attrs.at(AW_WORLD_BUILD_NUMBER).i >= 39) {
    attrs[AW_OBJECT_X] = Value::Int(object.x);
    attrs[AW_OBJECT_Y] = Value::Int(object.y);
    attrs[AW_OBJECT_Z] = Value::Int(object.z);
    attrs[AW_OBJECT_YAW] = Value::Int(object.yaw);
    attrs[AW_OBJECT_TILT] = Value::Int(object.tilt);
    attrs[AW_OBJECT_ROLL] = Value::Int(object.roll);
    attrs[AW_OBJECT_MODEL] = Value::Text(object.model);
    attrs[AW_OBJECT_DESCRIPTION] = Value::Text(object.description);
    attrs[AW_OBJECT_ACTION] = Value::Text(object.action);
    attrs[AW_OBJECT_OWNER] = Value::Int(object.owner);
    attrs[AW_OBJECT_BUILD_TIMESTAMP] = Value::Int(object.timestamp);
  }
  platform_->SendToWorld(w, 0, event, attrs);
}

void Driver::ClickObject(int session, const ClickedObject& object) {
  ObjectEvent(AW_EVENT_OBJECT_CLICK, session, object);
}

void Driver::SelectObject(int session, const ClickedObject& object) {
  ObjectEvent(AW_EVENT_OBJECT_SELECT, session, object);
}

void Driver::SendUrl(int session, int to, const std::string& url, const std::string& target,
                     const std::string& post, bool viewer3d) {
  World& w = *FindVisitor(session, true).world;
  const Avatar& a = VisitorAvatar(session);
  const Avatar* recipient = w.FindAvatar(to);
  if (recipient == nullptr || to == session) {
    throw std::invalid_argument("no one else with session " + qv::IntToStr(to) + " in " + w.name);
  }
  AttrMap attrs;
  attrs[AW_AVATAR_SESSION] = Value::Int(a.session);
  attrs[AW_AVATAR_NAME] = Value::Text(a.name);
  attrs[AW_URL_NAME] = Value::Text(url);
  attrs[AW_URL_TARGET] = Value::Text(target);
  attrs[AW_URL_POST] = Value::Text(post);
  attrs[AW_URL_TARGET_3D] = Value::Bool(viewer3d);
  InboxEntry entry = From(a, InboxKind::Url, url);
  entry.attrs = attrs;
  // The sender and the URL already have their own fields in the entry, so its attrs keep only the
  // target, the post data and the 3D flag. The event's map is a separate copy and stays complete.
  entry.attrs.erase(AW_AVATAR_SESSION);
  entry.attrs.erase(AW_AVATAR_NAME);
  entry.attrs.erase(AW_URL_NAME);
  platform_->SendToAvatar(*recipient, AW_EVENT_URL, std::move(attrs), std::move(entry));
  platform_->Note(w, TranscriptKind::Url, a, recipient, url);
}

void Driver::Teleport(int session, int to, const std::string& world, int x, int y, int z, int yaw, bool warp) {
  World& w = *FindVisitor(session, true).world;
  const Avatar& a = VisitorAvatar(session);
  const Avatar* target = w.FindAvatar(to);
  if (target == nullptr || to == session) {
    throw std::invalid_argument("no one else with session " + qv::IntToStr(to) + " in " + w.name);
  }
  // Unlike the URL event, this one does not name the sender; a visitor learns it from the inbox
  // entry. An empty world name is passed on as it is, not replaced by the world's name.
  AttrMap attrs;
  attrs[AW_TELEPORT_WORLD] = Value::Text(world);
  attrs[AW_TELEPORT_X] = Value::Int(x);
  attrs[AW_TELEPORT_Y] = Value::Int(y);
  attrs[AW_TELEPORT_Z] = Value::Int(z);
  attrs[AW_TELEPORT_YAW] = Value::Int(yaw);
  attrs[AW_TELEPORT_WARP] = Value::Bool(warp);
  InboxEntry entry = From(a, InboxKind::Teleport, world);
  // The destination world is the entry's text, so only the coordinates, yaw and warp flag remain
  // in its attrs.
  entry.attrs = attrs;
  entry.attrs.erase(AW_TELEPORT_WORLD);
  platform_->SendToAvatar(*target, AW_EVENT_TELEPORT, std::move(attrs), std::move(entry));
}

void Driver::ConsoleMessage(int session, int to, const std::string& text,
                            const ConsoleStyle& style) {
  World& w = *FindVisitor(session, true).world;
  const Avatar a = VisitorAvatar(session);
  const Avatar* target = nullptr;
  if (to != 0) {
    target = w.FindAvatar(to);
    if (target == nullptr || to == session) {
      throw std::invalid_argument("no one else with session " + qv::IntToStr(to) + " in " + w.name);
    }
  }
  AttrMap attrs;
  attrs[AW_CONSOLE_RED] = Value::Int(style.red);
  attrs[AW_CONSOLE_GREEN] = Value::Int(style.green);
  attrs[AW_CONSOLE_BLUE] = Value::Int(style.blue);
  attrs[AW_CONSOLE_BOLD] = Value::Bool(style.bold);
  attrs[AW_CONSOLE_ITALICS] = Value::Bool(style.italic);
  InboxEntry entry = From(a, InboxKind::Console, text);
  // Copied before the message is added, because the entry already holds the text. The event needs
  // it as an attribute, so the line below must stay after this one.
  entry.attrs = attrs;
  attrs[AW_CONSOLE_MESSAGE] = Value::Text(text);
  if (target != nullptr) {
    platform_->SendToAvatar(*target, AW_EVENT_CONSOLE_MESSAGE, attrs, entry);
  } else {
    // Goes avatar by avatar rather than through SendToWorld, so that visitors get their inbox
    // entry as well. The map and the entry are reused for each recipient and must not be moved
    // from here.
    for (const Avatar& other : w.avatars) {
      if (other.session != session)
        platform_->SendToAvatar(other, AW_EVENT_CONSOLE_MESSAGE, attrs, entry);
    }
  }
  // A null target records the message as one to the whole world.
  platform_->Note(w, TranscriptKind::Console, a, target, text);
}

void Driver::Leave(int session) {
  // From here on the session fails the lookups that ask for a present visitor, but Inbox still
  // accepts it until ForgetRecords.
  Visitor& v = FindVisitor(session, true);
  platform_->RemoveVisitor(*v.world, session);
}

// ---- anomalies --------------------------------------------------------------------------

void Driver::DuplicateAdd(int session) {
  // Only the report is repeated; the world's avatar list is untouched. For a bot, its own instance
  // is left out.
  auto [w, a] = FindPresent(session);
  platform_->SendToWorld(*w, a->instance, AW_EVENT_AVATAR_ADD,
                         Platform::SharedAvatarAttrs(*a, AW_EVENT_AVATAR_ADD));
}

void Driver::AddWithoutName(int session) {
  auto [w, a] = FindPresent(session);
  // The map is edited before it is sent, so this takes AvatarAttrs where the other reports use
  // SharedAvatarAttrs. The name is set to empty text rather than erased, so the attribute is still
  // part of the event.
  AttrMap attrs = Platform::AvatarAttrs(*a, AW_EVENT_AVATAR_ADD);
  attrs[AW_AVATAR_NAME] = Value::Text("");
  platform_->SendToWorld(*w, a->instance, AW_EVENT_AVATAR_ADD, attrs);
}

void Driver::GhostDelete(const std::string& universe, const std::string& world, int session,
                         const std::string& name) {
  World& w = W(universe, world);
  // A temporary avatar that serves only to build the attributes and never enters the world's list.
  // Whether the session is really absent is not checked; that is up to the caller.
  Avatar ghost;
  ghost.session = session;
  ghost.name = name;
  platform_->SendToWorld(w, 0, AW_EVENT_AVATAR_DELETE,
                         Platform::SharedAvatarAttrs(ghost, AW_EVENT_AVATAR_DELETE));
}

void Driver::ChangeUnknown(const std::string& universe, const std::string& world, int session,
                           const VisitorPlan& v) {
  World& w = W(universe, world);
  // The plan is reported but not admitted: there is no visitor record or avatar behind it, so the
  // session cannot be used with Move or Leave afterwards.
  platform_->SendToWorld(w, 0, AW_EVENT_AVATAR_CHANGE,
                         Platform::SharedAvatarAttrs(AvatarOf(v, session), AW_EVENT_AVATAR_CHANGE));
}

// ---- observation ---------------------------------------------------------------------------

std::vector<TranscriptEntry> Driver::Transcript(const std::string& universe,
                                                const std::string& world) const {
  const World& w = W(universe, world);
  // Copies the entries into a vector of its own, so a test can keep the result while the world
  // goes on adding to its transcript.
  return {w.transcript.begin(), w.transcript.end()};
}

std::vector<InboxEntry> Driver::Inbox(int session) const {
  // Asks for any visitor, not just a present one, so that a test can read what someone received
  // after they have left.
  return FindVisitor(session, false).inbox;
}

std::vector<Ejection> Driver::Ejections(const std::string& universe,
                                        const std::string& world) const {
  return W(universe, world).ejections;
}

std::vector<Botgram> Driver::Botgrams(const std::string& universe) const {
  return U(universe).botgrams;
}

}  // namespace sim
