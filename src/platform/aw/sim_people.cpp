// People in the worlds: what is sent to an avatar, arrivals, departures,
// ejections and the transcript that records them.
#include <algorithm>
#include <cstdint>

#include "core/clock.h"
#include "platform/aw/sim_platform.h"

namespace sim {

namespace {

// A long demo run keeps only this many of the latest lines per world.
constexpr std::size_t kTranscriptLimit = 100000;

}  // namespace

void Platform::FillChatAttrs(AttrMap& a, const Avatar& speaker, int type, const std::string& text) {
  // Static because SharedAttrs recognises a layout by its address and keeps that pointer for later
  // sends.
  static constexpr AttrLayout kLayout{AW_AVATAR_NAME, AW_CHAT_SESSION, AW_CHAT_MESSAGE, AW_CHAT_TYPE};
  a.reserve(kLayout.size());
  a[AW_AVATAR_NAME] = Value::Text(speaker.name);
  a[AW_CHAT_SESSION] = Value::Int(speaker.session);
  a[AW_CHAT_MESSAGE] = Value::Text(text);
  a[AW_CHAT_TYPE] = Value::Int(type);
  a.Follow(kLayout);
}

AttrMap Platform::ChatAttrs(const Avatar& speaker, int type, const std::string& text) {
  AttrMap a;
  FillChatAttrs(a, speaker, type, text);
  return a;
}

SharedAttrs Platform::SharedChatAttrs(const Avatar& speaker, int type, const std::string& text) {
  AttrMap& scratch = ScratchAttrs();
  FillChatAttrs(scratch, speaker, type, text);
  // Has to be a copy: the scratch map is one per thread and is cleared the next time anyone asks
  // for it.
  return SharedAttrs::Copy(scratch);
}

// Delivers by one of two routes. An avatar run by an instance gets the event with its attributes,
// and the entry is ignored; a visitor gets the entry in its inbox, stamped with the current time,
// and the event and attributes are ignored. With neither, nothing is sent.
void Platform::SendToAvatar(const Avatar& target, int event, AttrMap attrs, InboxEntry entry) {
  if (target.instance != 0) {
    QueueEvent(target.instance, event, std::move(attrs), true);
    return;
  }
  if (target.visitor == nullptr) return;
  entry.time = qv::CurrentClock().UtcNow();
  target.visitor->inbox.push_back(std::move(entry));
}

void Platform::Note(World& world, TranscriptKind kind, const Avatar& actor, const Avatar* target,
                    std::string text) {
  TranscriptEntry e;
  // The counter is shared by all worlds, so one world's transcript can have gaps in its numbers.
  e.seq = nextNote++;
  e.kind = kind;
  e.time = qv::CurrentClock().UtcNow();
  e.actor = actor.name;
  e.actorSession = actor.session;
  if (target != nullptr) {
    e.target = target->name;
    e.targetSession = target->session;
  }
  e.text = std::move(text);
  world.transcript.push_back(std::move(e));
  while (world.transcript.size() > kTranscriptLimit) world.transcript.pop_front();
}

void Platform::ShowArrival(World& world, const Avatar& avatar) {
  SendToWorld(world, avatar.instance, AW_EVENT_AVATAR_ADD,
              SharedAvatarAttrs(avatar, AW_EVENT_AVATAR_ADD));
  Note(world, TranscriptKind::Enter, avatar, nullptr, {});
}

void Platform::RemoveVisitor(World& world, int session) {
  Avatar* avatar = world.FindAvatar(session);
  // Avatars that belong to an instance are left alone; Eject sends those through LoseWorld.
  if (avatar == nullptr || avatar->instance != 0) return;
  // Copied because the event and the transcript line below still need the avatar after its record
  // is removed.
  Avatar gone = *avatar;
  world.RemoveAvatar(session);
  // A null world marks the visitor as absent, which is what lets ForgetRecords discard it.
  if (gone.visitor != nullptr) gone.visitor->world = nullptr;
  SendToWorld(world, 0, AW_EVENT_AVATAR_DELETE, SharedAvatarAttrs(gone, AW_EVENT_AVATAR_DELETE));
  Note(world, TranscriptKind::Leave, gone, nullptr, {});
}

void Platform::Eject(World& world, const Avatar& ejector, int session, int seconds) {
  Avatar* avatar = world.FindAvatar(session);
  if (avatar == nullptr) return;
  const Avatar target = *avatar;
  const Avatar by = ejector;  // the ejector's record may move when the target goes
  if (seconds < 0) seconds = 0;

  Ejection e;
  e.type = 0;
  e.address = target.address;
  e.creation = UnixNow();
  // Added in 64 bits and capped, so a very long ejection cannot wrap into the past: 2000000000
  // plus 1000000000 seconds becomes 2147483647.
  e.expiry = static_cast<std::int32_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(e.creation) + seconds, INT32_MAX));
  world.ejections.push_back(e);
  // Noted before the avatar goes, so for a visitor the ejection stands ahead of the departure that
  // RemoveVisitor records.
  Note(world, TranscriptKind::Eject, by, &target, {});

  if (target.instance != 0) {
    if (Instance* inst = FindInstance(target.instance)) LoseWorld(*inst, AW_RC_EJECTED);
    return;
  }
  InboxEntry entry;
  entry.kind = InboxKind::Eject;
  entry.fromSession = by.session;
  entry.from = by.name;
  entry.attrs[AW_EJECT_DURATION] = Value::Int(seconds);
  // Sent while the visitor is still in the world. The target has no instance here, so only the
  // entry counts and the event number 0 is never used.
  SendToAvatar(target, 0, {}, std::move(entry));
  RemoveVisitor(world, session);
}

}  // namespace sim
