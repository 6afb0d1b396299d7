// Chat and messages: saying, whispering, console messages and botgrams. The
// speaker never hears its own words back; every line goes to the transcript.
#include "core/clock.h"
#include "core/numbers.h"
#include "platform/aw/sim_platform.h"

namespace {

using sim::AttrType;

// Sends spoken lines, whispers and console messages to avatars, and files botgrams in the
// universe's list. The first three resolve the sender through Speaker, pass their checks, send,
// and write to the transcript last, so a refused message leaves no line there. Botgrams take
// another path: they need a login but no world, and they touch neither Speaker nor the transcript.
constexpr std::size_t kChatLimit = 255;

// The speaker's avatar, or the reason it cannot act in its world.
int Speaker(sim::Instance& inst, sim::Avatar*& self) {
  self = nullptr;
  if (int rc = sim::WorldRefusal(inst); rc != 0) return rc;
  self = inst.world->FindAvatar(inst.session);
  // A world that accepts the instance but holds no avatar for its session is reported as not set.
  return self != nullptr ? 0 : AW_RC_WORLD_NOT_SET;
}

// Texts the callers cut before sending; a longer one is their fault.
bool Fits(sim::Platform& p, const char* name, const std::string& text, std::size_t limit) {
  // Text of exactly `limit` bytes still fits: with 255, a text of 256 is the first refused.
  if (text.size() <= limit) return true;
  p.Violation(std::string(name) + ": text of " +
              qv::IntToStr(static_cast<std::int64_t>(text.size())) + " characters, at most " +
              qv::IntToStr(static_cast<std::int64_t>(limit)) + " allowed");
  return false;
}

}  // namespace

int aw_say(const char* message) {
  // Null turns into empty text only for the call record; the pointer itself is tested below, so an
  // empty message may be said but a null one may not.
  std::string text = message != nullptr ? message : "";
  sim::Call call("aw_say", text);
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  int rc = 0;
  if (p.TakeFault("aw_say", inst->id, rc)) return call.Done(rc);
  if (message == nullptr) return call.Done(AW_RC_NULL_POINTER);
  sim::Avatar* self = nullptr;
  if (rc = Speaker(*inst, self); rc != 0) return call.Done(rc);
  if (!Fits(p, "aw_say", text, kChatLimit)) return call.Done(AW_RC_STRING_TOO_LONG);

  // The event attributes must be built before the next statement, which moves text away.
  p.SendToWorld(*inst->world, inst->id, AW_EVENT_CHAT, sim::Platform::SharedChatAttrs(*self, 0, text));
  p.Note(*inst->world, sim::TranscriptKind::Say, *self, nullptr, std::move(text));
  return call.Done(0);
}

// Only the target hears a whisper.
int aw_whisper(int session, const char* message) {
  const std::string text = message != nullptr ? message : "";
  sim::Call call("aw_whisper", qv::IntToStr(session) + ", " + text);
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  int rc = 0;
  if (p.TakeFault("aw_whisper", inst->id, rc)) return call.Done(rc);
  if (message == nullptr) return call.Done(AW_RC_NULL_POINTER);
  sim::Avatar* self = nullptr;
  if (rc = Speaker(*inst, self); rc != 0) return call.Done(rc);
  // Length is checked before the target is looked up, so an overlong whisper to an absent session
  // gives AW_RC_STRING_TOO_LONG. aw_url_send checks in the opposite order.
  if (!Fits(p, "aw_whisper", text, kChatLimit)) return call.Done(AW_RC_STRING_TOO_LONG);
  const sim::Avatar* target = inst->world->FindAvatar(session);
  // Whispering to oneself is refused just like whispering to an absent session.
  if (target == nullptr || target == self) return call.Done(AW_RC_NO_SUCH_SESSION);

  sim::InboxEntry entry;
  entry.kind = sim::InboxKind::Whisper;
  entry.fromSession = self->session;
  entry.from = self->name;
  entry.text = text;
  p.SendToAvatar(*target, AW_EVENT_CHAT, sim::Platform::ChatAttrs(*self, 2, text),
                 std::move(entry));
  p.Note(*inst->world, sim::TranscriptKind::Whisper, *self, target, text);
  return call.Done(0);
}

// Caretakers only. Session 0 reaches everyone in the world but the sender.
int aw_console_message(int session) {
  sim::Call call("aw_console_message", qv::IntToStr(session));
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  sim::AttrMap attrs;
  attrs[AW_CONSOLE_RED] = call.Take(*inst, AW_CONSOLE_RED, AttrType::Int);
  attrs[AW_CONSOLE_GREEN] = call.Take(*inst, AW_CONSOLE_GREEN, AttrType::Int);
  attrs[AW_CONSOLE_BLUE] = call.Take(*inst, AW_CONSOLE_BLUE, AttrType::Int);
  attrs[AW_CONSOLE_BOLD] = call.Take(*inst, AW_CONSOLE_BOLD, AttrType::Bool);
  attrs[AW_CONSOLE_ITALICS] = call.Take(*inst, AW_CONSOLE_ITALICS, AttrType::Bool);
  attrs[AW_CONSOLE_MESSAGE] = call.Take(*inst, AW_CONSOLE_MESSAGE, AttrType::String);
  int rc = 0;
  if (p.TakeFault("aw_console_message", inst->id, rc)) return call.Done(rc);
  sim::Avatar* self = nullptr;
  if (rc = Speaker(*inst, self); rc != 0) return call.Done(rc);
  sim::World& world = *inst->world;
  // Rights come before the session check here, so a caller who is no caretaker gets
  // AW_RC_NOT_ALLOWED even for a session that does not exist.
  if (!world.IsCaretaker(inst->citizen)) return call.Done(AW_RC_NOT_ALLOWED);
  // Stays null for session 0; that null selects the broadcast below and is also what the
  // transcript receives as target.
  const sim::Avatar* target = nullptr;
  if (session != 0) {
    target = world.FindAvatar(session);
    if (target == nullptr || target == self) return call.Done(AW_RC_NO_SUCH_SESSION);
  }

  sim::InboxEntry entry;
  entry.kind = sim::InboxKind::Console;
  entry.fromSession = self->session;
  entry.from = self->name;
  entry.text = attrs[AW_CONSOLE_MESSAGE].s;
  entry.attrs = attrs;
  // The message travels as entry.text, so it is taken out of the entry's attributes; attrs keeps
  // it for the event.
  entry.attrs.erase(AW_CONSOLE_MESSAGE);
  const std::string text = entry.text;
  // Copied so that the loop and the transcript use a fixed sender and not the world's own record
  // once sending has begun.
  const sim::Avatar sender = *self;
  if (target != nullptr) {
    p.SendToAvatar(*target, AW_EVENT_CONSOLE_MESSAGE, attrs, entry);
  } else {
    for (const sim::Avatar& other : world.avatars) {
      if (other.session != sender.session) {
        // attrs and entry are passed without a move because each further recipient needs them
        // whole. With sender 4 and avatars 4, 5 and 6, this runs for 5 and 6.
        p.SendToAvatar(other, AW_EVENT_CONSOLE_MESSAGE, attrs, entry);
      }
    }
  }
  p.Note(world, sim::TranscriptKind::Console, sender, target, text);
  return call.Done(0);
}

// Recorded for the driver; botgrams are never delivered.
int aw_botgram_send(void) {
  sim::Call call("aw_botgram_send");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  sim::Botgram botgram;
  botgram.to = call.Take(*inst, AW_BOTGRAM_TO, AttrType::Int).i;
  botgram.type = call.Take(*inst, AW_BOTGRAM_TYPE, AttrType::Int).i;
  botgram.text = call.Take(*inst, AW_BOTGRAM_TEXT, AttrType::String).s;
  int rc = 0;
  if (p.TakeFault("aw_botgram_send", inst->id, rc)) return call.Done(rc);
  if (!inst->loggedIn) return call.Done(AW_RC_NOT_LOGGED_IN);
  // citizens is keyed by citizen number, so a count of 0 means that nobody in this universe has
  // the number.
  if (inst->universe->citizens.count(botgram.to) == 0) return call.Done(AW_RC_NO_SUCH_CITIZEN);
  botgram.time = qv::CurrentClock().UtcNow();
  // The sender's number and name come from the login and not from attributes, so the caller cannot
  // choose them.
  botgram.fromCitizen = inst->citizen;
  botgram.fromName = inst->loginName;
  // The list belongs to the universe, so a botgram is kept there and not with the instance that
  // sent it.
  inst->universe->botgrams.push_back(std::move(botgram));
  return call.Done(0);
}
