// The bot's chat output: producers queue what is to be said, whispered or
// sent; the tick drains the queues into SDK calls, in lines of at most 255
// characters, and leaves a log line and a message event for every piece.
#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/reason_texts.h"
#include "core/text.h"
#include "link/tcp_client.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/chat_output.h"
#include "platform/aw/aw.h"
#include "script/action_script.h"
#include "script/say_list.h"
#include "script/script_events.h"

namespace qv {

namespace {

std::string Hms() { return TimeToHmsText(VrtNow()); }

// "." + session + "." entries of the sessions already served in one drain.
bool FirstServe(std::set<std::int32_t>& served, std::int32_t session) { return served.insert(session).second; }

}  // namespace

// ---- queueing ---------------------------------------------------------------------------------------

void TqvRoBot::NoteOutputLimit(TqvChatOutput& output, int limit, const std::string& text) {
  // Once an episode, and on the journal too: a dropped text is the operator's to know.
  if (output.FirstHit(static_cast<TqvChatOutput::Limit>(limit))) NoteTrouble(text);
}

void TqvRoBot::Say(const std::string& text) {
  if (!CanSpeak() || text.empty()) return;
  // Woken before the limit too: the step clears a limit's report when it runs.
  TickWork.Set(kTickOutput);
  if (Output->SayBuffer.size() + text.size() > kMaxSayBufferBytes) {
    NoteOutputLimit(*Output, TqvChatOutput::kSayLimit,
                    BotName + " says too much at once: the say buffer holds " +
                        IntToStr(static_cast<std::int64_t>(kMaxSayBufferBytes)) + " characters, later text dropped");
    return;
  }
  // Written into the room the buffer kept from the last answer.
  AppendSpeech(Output->SayBuffer, text);
}

void TqvRoBot::Whisper(std::int32_t session, const std::string& name, const std::string& text) {
  if (!CanWhisper() || text.empty()) return;
  TickWork.Set(kTickOutput);
  TStringList& buffer = Output->WhisperBuffer;
  const std::string key = IntToStr(session);
  // The name ends at the first comma of the line: one inside it would move into the text.
  const std::string shownName = ReplaceAll(name, ",", " ");
  const int index = buffer.IndexOfName(key);
  // Where the pending text starts in the person's line (after key "=" name ","); npos for a line without one.
  size_t textStart = std::string::npos;
  if (index >= 0) {
    const size_t comma = buffer[index].find(',', key.size() + 1);
    if (comma != std::string::npos) textStart = comma + 1;
  } else if (buffer.Count() >= kMaxWhisperTargets) {
    NoteOutputLimit(*Output, TqvChatOutput::kWhisperLimit,
                    BotName + " whispers to too many people at once (" + IntToStr(kMaxWhisperTargets) +
                        "): a whisper to " + name + " dropped");
    return;
  }
  const size_t pending = textStart == std::string::npos ? 0 : buffer[index].size() - textStart;
  if (pending + text.size() > kMaxSayBufferBytes) {
    NoteOutputLimit(*Output, TqvChatOutput::kWhisperLimit,
                    BotName + " whispers too much at once to " + name + ": later text dropped");
    return;
  }
  if (textStart == std::string::npos) {
    // A new person, or a line without a text: made whole.
    std::string line = key + "=" + shownName + ",";
    AppendSpeech(line, text, line.size());
    if (index >= 0)
      buffer.Put(index, line);
    else
      buffer.Add(line);
    return;
  }
  // The text joins the pending one where it lies: a script whispering many
  // short texts to one person costs the texts' length, not their square.
  buffer.EditText(index, [&](std::string& line) {
    const size_t nameStart = key.size() + 1;
    const size_t nameLength = textStart - 1 - nameStart;
    // The line takes the name given last, as it did when made anew.
    if (line.compare(nameStart, nameLength, shownName) != 0) {
      line.replace(nameStart, nameLength, shownName);
      textStart = nameStart + shownName.size() + 1;
    }
    AppendSpeech(line, text, textStart);
  });
}

void TqvRoBot::WhisperToAvatar(const TqvAvatar* avatar, const std::string& text) {
  if (avatar == nullptr) return;
  RunReported("WhisperToAvatar", [&] {
    if (Avatars->IsKeyPresent(GetAvatarKey(*avatar))) Whisper(avatar->GetSession(), avatar->GetName(), text);
  });
}

void TqvRoBot::QueueUrl(std::int32_t session, const std::string& name, const std::string& url,
                        const std::string& target, const std::string& postData, bool threeD) {
  if (!IsInWorld()) return;
  if (Output->UrlQueue.Count() >= kMaxQueuedOutputs) {
    NoteOutputLimit(*Output, TqvChatOutput::kUrlLimit,
                    BotName + " has " + IntToStr(kMaxQueuedOutputs) + " URLs waiting: a URL to " + name + " dropped");
    return;
  }
  auto record = std::make_unique<TqvURL>();
  record->SetSession(session);
  record->SetAvatarName(name);
  record->SetUrl(url.substr(0, 255));
  record->SetTargetFrame(target.substr(0, 255));
  // Worlds up to build 62 know neither POST data nor the 3D viewer.
  if (GetBuildNumber() > 62) {
    record->SetPostData(postData.substr(0, 999));
    record->SetThreeD(threeD);
  }
  Output->UrlQueue.AddObject("", record.release());
  TickWork.Set(kTickPeopleQueue);
}

void TqvRoBot::SendUrlToAvatar(const TqvAvatar* avatar, const std::string& url, const std::string& target,
                               const std::string& postData, bool threeD) {
  if (avatar) QueueUrl(avatar->GetSession(), avatar->GetName(), url, target, postData, threeD);
}

void TqvRoBot::QueueClick(std::int32_t session, const std::string& name) {
  if (Output->ClickQueue.Count() >= kMaxQueuedOutputs) {
    NoteOutputLimit(
        *Output, TqvChatOutput::kClickLimit,
        BotName + " has " + IntToStr(kMaxQueuedOutputs) + " clicks waiting: a click on " + name + " dropped");
    return;
  }
  Output->ClickQueue.Add(IntToStr(session) + "=" + name);
  TickWork.Set(kTickPeopleQueue);
}

void TqvRoBot::ClickAvatar(const TqvAvatar* avatar) {
  if (avatar) QueueClick(avatar->GetSession(), avatar->GetName());
}

void TqvRoBot::QueueBotgram(std::int32_t citizen, const std::string& text) {
  if (!IsLoggedIn()) return;
  if (Output->BotgramQueue.Count() >= kMaxQueuedOutputs) {
    NoteOutputLimit(*Output, TqvChatOutput::kBotgramLimit,
                    BotName + " has " + IntToStr(kMaxQueuedOutputs) + " botgrams waiting: a botgram to " +
                        IntToStr(citizen) + " dropped");
    return;
  }
  Output->BotgramQueue.Add(Format("%d %s", citizen, text));
  TickWork.Set(kTickBotgrams);
}

void TqvRoBot::AddSayList(std::unique_ptr<TqvSayList> list) {
  if (!list) return;
  TickWork.Set(kTickOutput);
  if (Output->SayLists.size() >= kMaxSayLists) {
    NoteOutputLimit(*Output, TqvChatOutput::kSayListLimit,
                    BotName + " has " + IntToStr(static_cast<std::int64_t>(kMaxSayLists)) +
                        " text lists running: a new one is stopped");
    // Freed as stopped, so the script hears that it was cancelled.
    list->Stop();
    return;
  }
  Output->SayLists.push_back(std::move(list));
}

void TqvRoBot::StopAllSayLists() {
  for (auto& list : Output->SayLists) list->Stop();
}

void TqvRoBot::CancelSayLists() {
  for (auto& list : Output->SayLists)
    if (list->GetKind() != kSayKindChatCommand) list->Stop();
}

void TqvRoBot::ChatToBot(const std::string& botName, const std::string& text) {
  if (!Facilities) return;
  std::string name = ReplaceAll(ReplaceAll(ReplaceAll(botName, "[", ""), "]", ""), "\"", "");
  int slot = -1;
  if (!Facilities->FindBotSlot(name, slot)) return;
  TqvRoBot* bot = Facilities->BotBySlot(slot);
  if (bot == nullptr) return;
  // Said once until the other bot's list has drained, not once per line a
  // script sends on.
  if (bot->FromBotChatList.Count() >= kMaxQueuedOutputs) {
    NoteOutputLimit(*bot->Output, TqvChatOutput::kBotChatLimit,
                    BotName + ": " + bot->BotName + " has too many chat lines waiting (" + IntToStr(kMaxQueuedOutputs) +
                        "), later ones dropped until it has read them");
    return;
  }
  if (bot->FromBotChatList.Empty()) bot->Output->ClearHit(TqvChatOutput::kBotChatLimit);
  bot->FromBotChatList.Add(BotName + "," + IntToStr(SessionNumber) + "," + text);
  std::string shown = "- to " + bot->BotName + " - " + text;
  RaiseMessage(shown, BotName, 6);
  WriteLogLine(Hms() + " .> " + BotName + ": \t" + shown, true, false, true);
}

void TqvRoBot::MessageToBot(const std::string& botName, const std::string& text) {
  if (!Facilities) return;
  std::string name = ReplaceAll(ReplaceAll(ReplaceAll(botName, "[", ""), "]", ""), "\"", "");
  int slot = -1;
  if (!Facilities->FindBotSlot(name, slot)) return;
  TqvRoBot* bot = Facilities->BotBySlot(slot);
  if (bot == nullptr) return;
  if (bot->FromBotMsgList.Count() >= kMaxQueuedOutputs) {
    NoteOutputLimit(*bot->Output, TqvChatOutput::kBotMessageLimit,
                    BotName + ": " + bot->BotName + " has too many messages waiting (" + IntToStr(kMaxQueuedOutputs) +
                        "), later ones dropped until it has read them");
    return;
  }
  if (bot->FromBotMsgList.Empty()) bot->Output->ClearHit(TqvChatOutput::kBotMessageLimit);
  bot->FromBotMsgList.Add(BotName + "," + text);
  std::string shown = "- to " + bot->BotName + " - " + text;
  RaiseMessage(shown, BotName, 6);
  WriteLogLine(Hms() + " .> " + BotName + ": \t" + shown, true, false, true);
}

void TqvRoBot::MessageToBotAvatar(const TqvAvatar* avatar, const std::string& text) {
  if (avatar) MessageToBot(avatar->GetName(), text);
}

// ---- draining -------------------------------------------------------------------------------------------

void TqvRoBot::StepOutputQueues(std::int32_t elapsed) {
  // Whatever queues output or starts a text list wakes kTickOutput; it is
  // read again at each step, as a step before may have queued more. An idle
  // tick leaves the output record alone, but selects the instance as the
  // console step does, for the steps after it.
  if (TickWork.Has(kTickOutput))
    SendConsoleMessages();
  else
    SelectInstance();
  if (TickWork.Has(kTickBotgrams)) {
    SendBotgrams();
    TickWork.Clear(kTickBotgrams);
  }
  if (IsVisible() && !IsSuspended()) {
    if (SpeechHoldOff < 1 && TickWork.Has(kTickOutput)) SendWhispers();
    if (SpeechHoldOff < 1 && TickWork.Has(kTickOutput)) SendSayBuffer();
    // The URL queue wakes the people queues' flag.
    if (SpeechHoldOff < 1 && TickWork.Has(kTickPeopleQueue)) SendUrls();
    SpeechHoldOff = SpeechHoldOff < 1 ? 0 : SpeechHoldOff - elapsed;
  }
  if (!TickWork.Has(kTickOutput)) return;
  RunSayLists();
  // An unmarked queue is empty: the step would find nothing.
  if (Output->MayHold(TqvChatOutput::kAvatarChangeQueue)) {
    ApplyAvatarChanges();
    if (Output->AvatarChangeQueue.Empty()) Output->Drained(TqvChatOutput::kAvatarChangeQueue);
  }
  // Each queue's limit report was cleared above as it found itself empty.
  if (Output->Idle() && !TickWork.Has(kTickConsole)) TickWork.Clear(kTickOutput);
}

namespace {

// One console line with the message's colour and style; the SDK's result.
int SendConsoleLine(std::int32_t session, std::int32_t colour, bool bold, bool italics, const std::string& line) {
  aw_int_set(AW_CONSOLE_RED, ColorRed(colour));
  aw_int_set(AW_CONSOLE_GREEN, ColorGreen(colour));
  aw_int_set(AW_CONSOLE_BLUE, ColorBlue(colour));
  aw_bool_set(AW_CONSOLE_BOLD, bold ? 1 : 0);
  aw_bool_set(AW_CONSOLE_ITALICS, italics ? 1 : 0);
  aw_string_set(AW_CONSOLE_MESSAGE, line.c_str());
  return aw_console_message(session);
}

}  // namespace

void TqvRoBot::SendConsoleMessages() {
  // Lines sent this tick: a long text is cut into many, and each is an SDK call.
  int handled = 0;
  // Sends the cursor's lines while the tick's budget lasts and reports each.
  auto send = [&](TqvConsoleLineCursor& lines, std::int32_t session, const std::string& targetName,
                  std::int32_t colour, bool bold, bool italics) {
    std::string line;
    while (handled < kConsoleSendsPerTick && lines.Next(line)) {
      ++handled;
      int rc = SendConsoleLine(session, colour, bold, italics, line);
      if (rc != 0) {
        RaiseMessage(Format("%s could not send message to %s, reason %s", BotName, targetName,
                            ReasonOf(ReasonTexts, rc)),
                     "", 20);
      } else {
        RaiseMessage(line, ":    - message to " + targetName + ": ", 35);
        WriteLogLine(Hms() + "     " + BotName + " sent c. m. to " + targetName + ": " + line, true, false, true);
      }
    }
  };
  auto prefixOf = [&](bool prefix) { return prefix ? "[" + BotName + "]:\t" : std::string(); };

  // Most ticks have nothing queued: no rights to look up, nor the queue read, then.
  const bool queued = TickWork.Has(kTickConsole) && ConsoleQueue.Count() > 0;
  if (queued && SelectInstance() == 0 && IsCaretaker() && IsInWorld()) {
    while (ConsoleQueue.Count() > 0 && handled < kConsoleSendsPerTick) {
      // Taken off the queue while it is sent: the reports may run code that changes the queue.
      std::unique_ptr<TObject> entry(ConsoleQueue.Extract(0));
      auto* message = dynamic_cast<TqvXMessage*>(entry.get());
      if (!message) continue;
      std::string targetName = message->GetName();
      if (message->GetSession() != 0) {
        bool present = false;
        TqvAvatar* avatar = Avatars->FindBySessionAny(message->GetSession(), GetUniverseName(), present);
        targetName = avatar ? avatar->GetName() : "";
      }
      const std::string prefix = prefixOf(message->GetPrefix());
      TqvConsoleLineCursor lines(message->GetText(), prefix, message->GetSent());
      send(lines, message->GetSession(), targetName, message->GetColour(), message->GetBold(), message->GetItalics());
      if (lines.Done()) continue;
      // The lines the budget left go first on the next tick, from where they begin.
      message->SetSent(lines.Pos());
      ConsoleQueue.InsertObject(0, "", entry.release());
    }
  } else if (queued) {
    ConsoleQueue.Clear();
  }
  if (TickWork.Has(kTickConsole) && ConsoleQueue.Empty()) {
    Output->ClearHit(TqvChatOutput::kConsoleLimit);
    Output->ClearHit(TqvChatOutput::kConsoleTextLimit);
    TickWork.Clear(kTickConsole);
  }

  if (SelectInstance() != 0) return;
  std::set<std::int32_t> served;
  // The lists looked at are bounded too, whether or not they had a line due.
  int visited = 0;
  for (size_t i = 0; i < Output->SayLists.size() && handled < kConsoleSendsPerTick && visited < kConsoleSendsPerTick;
       ++i) {
    TqvSayList& list = *Output->SayLists[i];
    if (list.GetKind() != kSayKindConsole) continue;
    ++visited;
    std::int32_t session = list.Person().GetSession();
    bool present = session == 0;
    std::string targetName = list.Person().GetName();
    if (session != 0) {
      TqvAvatar* avatar = Avatars->FindByKeyAny(GetAvatarKey(list.Person()), present);
      if (avatar) {
        session = avatar->GetSession();
        targetName = avatar->GetName();
      } else {
        present = false;
      }
    }
    if (!present || !CanSendConsoleMessage()) {
      list.Stop();
      continue;
    }
    if (!FirstServe(served, session)) continue;
    std::string line;
    size_t start;
    if (!list.TakeLine(kSayKindConsole, line, start)) continue;
    const std::string prefix = prefixOf(list.GetPrefixName());
    TqvConsoleLineCursor lines(line, prefix, start);
    send(lines, session, targetName, list.GetColor(), (list.GetStyle() & 1) != 0, (list.GetStyle() & 2) != 0);
    // The lines the budget left go first on the next tick.
    if (!lines.Done()) {
      const size_t unsent = lines.Pos();
      list.KeepUnsent(std::move(line), unsent);
    }
  }
}

void TqvRoBot::SendBotgrams() {
  // The instance is selected here: the console step before may have failed to select it.
  while (Output->BotgramQueue.Count() > 0) {
    std::string text, citizenText;
    SplitAtFirst(Output->BotgramQueue[0], " ", text, citizenText, 0);
    Output->BotgramQueue.Delete(0);
    std::int32_t citizen = StrToIntDef(Trim(citizenText), 0);
    citizenText = IntToStr(citizen);
    text = text.substr(0, 1000);
    int rc = SelectInstance();
    if (rc == 0) {
      aw_int_set(AW_BOTGRAM_TO, citizen);
      aw_string_set(AW_BOTGRAM_TEXT, text.c_str());
      aw_int_set(AW_BOTGRAM_TYPE, 0);
      rc = aw_botgram_send();
    }
    if (rc != 0)
      RaiseMessage(Format("%s could not send botgram to %s, reason %s", BotName, citizenText,
                          ReasonOf(ReasonTexts, rc)),
                   "", 20);
    else
      RaiseMessage(text, Format("   - botgram to bots of citizen number %s:", citizenText), 33);
  }
  Output->ClearHit(TqvChatOutput::kBotgramLimit);
}

void TqvRoBot::SendWhispers() {
  PurgeSayLists();
  // Lines whispered this tick: a long text is cut into many, and each is an SDK call.
  int handled = 0;
  // Whispers the cursor's lines while the tick's budget lasts and reports each.
  auto whisper = [&](TqvChatLineCursor& lines, std::int32_t session, const std::string& name) {
    std::string line;
    while (handled < kWhisperSendsPerTick && lines.Next(line)) {
      ++handled;
      if (SelectInstance() != 0 || !CanWhisper()) continue;
      if (aw_whisper(session, line.c_str()) != 0) continue;
      std::string shown = "- to " + name + " - " + line;
      RaiseMessage(shown, BotName, HasPublicSpeakerRight() ? 3 : 2);
      WriteLogLine(Hms() + " >> " + BotName + ": \t" + shown, true, false, true);
    }
  };

  if (IsInWorld() && !IsSuspended()) {
    TStringList& buffer = Output->WhisperBuffer;
    // The buffer is looked at only when lines came since it was last drained.
    if (Output->MayHold(TqvChatOutput::kWhisperQueue)) {
      while (buffer.Count() > 0 && handled < kWhisperSendsPerTick) {
        // Taken off the buffer while it is whispered: the reports may whisper more.
        std::string entry = buffer[0];
        buffer.Delete(0);
        // Session "=" name "," text; the text is cut where it lies.
        const size_t eq = entry.find('=');
        const size_t comma = eq == std::string::npos ? std::string::npos : entry.find(',', eq + 1);
        const size_t textStart = comma == std::string::npos ? entry.size() : comma + 1;
        const std::int32_t session = StrToIntDef(Trim(entry.substr(0, eq)), 0);
        if (session == 0) continue;
        const std::string name = eq == std::string::npos ? std::string() : Trim(entry.substr(eq + 1, comma - eq - 1));
        TqvChatLineCursor lines(entry, textStart);
        whisper(lines, session, name);
        if (lines.Done()) continue;
        // The lines the budget left go first on the next tick.
        entry.erase(textStart, lines.Pos() - textStart);
        buffer.Insert(0, entry);
      }
      if (buffer.Empty()) Output->Drained(TqvChatOutput::kWhisperQueue);
    }
    // Reported again only once the buffer has drained.
    if (buffer.Empty()) Output->ClearHit(TqvChatOutput::kWhisperLimit);

    std::set<std::int32_t> served;
    for (size_t i = 0; i < Output->SayLists.size() && handled < kWhisperSendsPerTick; ++i) {
      TqvSayList& list = *Output->SayLists[i];
      if (list.GetKind() != kSayKindWhisper) continue;
      bool present = false;
      TqvAvatar* target = Avatars->FindByKeyAny(GetAvatarKey(list.Person()), present);
      if (!target || !present) {
        list.Stop();
        continue;
      }
      if (!FirstServe(served, target->GetSession())) continue;
      std::string line;
      size_t start;
      if (!list.TakeLine(kSayKindWhisper, line, start) || target->GetSession() == 0) continue;
      TqvChatLineCursor lines(line, start);
      whisper(lines, target->GetSession(), list.Person().GetName());
      // The lines the budget left go first on the next tick.
      if (!lines.Done()) {
        const size_t unsent = lines.Pos();
        list.KeepUnsent(std::move(line), unsent);
      }
    }
  } else if (!IsLoggedIn()) {
    Output->WhisperBuffer.Clear();
    Output->Drained(TqvChatOutput::kWhisperQueue);
  }
  PurgeSayLists();
}

void TqvRoBot::SendSayBuffer() {
  auto say = [&](const std::string& piece) {
    ForEachChatLine(piece, [&](const std::string& line) {
      if (SelectInstance() != 0 || !CanSpeak()) return;
      if (aw_say(line.c_str()) != 0) return;
      RaiseMessage(line, BotName, HasPublicSpeakerRight() ? 1 : 0);
      WriteLogLine(Hms() + " >> " + BotName + ": \t" + line, true, false, true);
    });
  };

  std::string& buffer = Output->SayBuffer;
  if (IsInWorld() && !IsSuspended()) {
    // Each piece leaves the buffer before it is said (saying may queue more);
    // the last one is taken whole, without a copy.
    while (!buffer.empty()) {
      size_t nul = buffer.find('\0');
      std::string piece;
      if (nul == std::string::npos) {
        piece.swap(buffer);
      } else {
        piece.assign(buffer, 0, nul);
        buffer.erase(0, nul + 1);
      }
      say(piece);
      // The buffer keeps the piece's room for the next answers, so queueing
      // one asks the heap for nothing; a large room is given back.
      if (buffer.empty() && piece.capacity() > buffer.capacity() && piece.capacity() <= kKeptSayRoom) {
        piece.clear();
        buffer.swap(piece);
      }
    }
    Output->ClearHit(TqvChatOutput::kSayLimit);
  } else if (!IsInWorld()) {
    buffer.clear();
  }
  PurgeSayLists();
  for (auto& list : Output->SayLists) {
    if (list->GetKind() != kSayKindSay) continue;
    std::string line;
    if (IsInWorld() && !IsSuspended() && list->PopDueLine(kSayKindSay, line)) say(std::move(line));
    break;
  }
  PurgeSayLists();
}

void TqvRoBot::SendUrls() {
  while (Output->UrlQueue.Count() > 0) {
    // Taken off the queue first: an entry that fails is reported and never blocks the queue.
    std::unique_ptr<TObject> entry(Output->UrlQueue.Extract(0));
    auto* url = dynamic_cast<TqvURL*>(entry.get());
    if (!url || url->GetSession() == 0) continue;
    std::string to = "session # " + IntToStr(url->GetSession()) + " " + url->GetAvatarName() + ": " + url->GetUrl();
    std::string report;
    int category;
    try {
      int rc = Facilities ? Facilities->SendUrl(SdkInstance, url->GetSession(), url->GetUrl(), url->GetTargetFrame(),
                                                url->GetPostData(), url->GetThreeD())
                          : AW_RC_NO_INSTANCE;
      if (rc != 0) {
        report = "failed to send URL to " + to;
        if (!url->GetTargetFrame().empty()) report += "?target=" + url->GetTargetFrame();
        report += ", reason " + ReasonOf(ReasonTexts, rc);
        category = 16;
      } else {
        report = "URL sent to " + to;
        if (!url->GetTargetFrame().empty()) report += ", to Target \"" + url->GetTargetFrame() + "\"";
        if (url->GetThreeD()) report += ", to 3d viewer";
        if (!url->GetPostData().empty()) report += ", with POST \"" + url->GetPostData() + "\"";
        category = 17;
      }
    } catch (const std::exception& e) {
      report = "failed to send URL to " + to + ", reason " + e.what();
      category = 16;
    }
    RaiseMessage(report, "", category);
    WriteLogLine(Hms() + "\t" + report, false, true, true);
  }
  Output->ClearHit(TqvChatOutput::kUrlLimit);
}

void TqvRoBot::SendClicks() {
  while (Output->ClickQueue.Count() > 0) {
    std::string name, sessionText;
    SplitAtFirst(Output->ClickQueue[0], "=", name, sessionText, 1);
    // Taken off the queue first: an entry that fails is reported and never blocks the queue.
    Output->ClickQueue.Delete(0);
    std::int32_t session = StrToIntDef(sessionText, 0);
    if (session == 0) continue;
    std::string who = "session # " + IntToStr(session) + " " + name;
    std::string report;
    int category;
    try {
      int rc = Facilities ? Facilities->AvatarClick(SdkInstance, session) : AW_RC_NO_INSTANCE;
      if (rc != 0) {
        report = BotName + " failed to click on " + who + ", reason " + ReasonOf(ReasonTexts, rc);
        category = 20;
      } else {
        report = BotName + " clicked on " + who;
        category = 21;
      }
    } catch (const std::exception& e) {
      report = BotName + " failed to click on " + who + ", reason " + e.what();
      category = 20;
    }
    RaiseMessage(report, "", category);
    WriteLogLine(Hms() + "\t" + report, false, true, true);
  }
  Output->ClearHit(TqvChatOutput::kClickLimit);
}

void TqvRoBot::RunSayLists() {
  // By index: a chat command may add lists while this runs.
  for (size_t i = 0; i < Output->SayLists.size(); ++i) {
    if (!IsSayListActive(static_cast<int>(i))) continue;
    TqvSayList* list = Output->SayLists[i].get();
    std::string line;
    switch (list->GetKind()) {
      case kSayKindChatCommand: {
        if (!list->PopDueLine(kSayKindChatCommand, line) || line.empty()) break;
        line = ReplaceAll(line, "\n", "\n\t");
        std::string owner = GetOwnerName();
        TqvAvatar* avatar = Avatars->FindByName(owner, "");
        ProcessChatLine(avatar ? avatar->GetSession() : 0, -1, HasPublicSpeakerRight() ? 1 : 0, line, owner);
        break;
      }
      case kSayKindSecret:
        if (!list->PopDueLine(kSayKindSecret, line) || line.empty()) break;
        RaiseMessage(line, BotName, 14);
        WriteLogLine(Hms() + " .> " + BotName + ": \t" + line, true, false, true);
        break;
      case kSayKindBot:
        if (list->PopDueLine(kSayKindBot, line) && !line.empty()) MessageToBot(list->Person().GetName(), line);
        break;
      case kSayKindClient:
        if (Client() && Client()->IsLoggedIn()) {
          if (list->PopDueLine(kSayKindClient, line) && !line.empty())
            Client()->SendLine("BCM_" + list->Person().GetName() + ":" + line);
        } else {
          list->Stop();
        }
        break;
      default:
        break;
    }
  }
  PurgeSayLists();
}

bool TqvRoBot::IsSayListActive(int index) const {
  try {
    const auto& lists = Output->SayLists;
    if (index < 0 || static_cast<size_t>(index) >= lists.size()) return false;
    const TqvSayList& list = *lists[static_cast<size_t>(index)];
    for (int i = 0; i < index; ++i) {
      const TqvSayList& earlier = *lists[static_cast<size_t>(i)];
      if (earlier.GetKind() != list.GetKind()) continue;
      switch (list.GetKind()) {
        case kSayKindChatCommand:
        case kSayKindSay:
          return false;
        case kSayKindWhisper:
          if (earlier.Person().GetSession() == list.Person().GetSession()) return false;
          break;
        default:
          if (earlier.Person().GetName() == list.Person().GetName()) return false;
          break;
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TqvRoBot::PurgeSayLists() {
  // The finished lists leave the output list before they are freed, so the
  // done handlers (which run the script) see a consistent list and may add to it.
  std::vector<std::unique_ptr<TqvSayList>> finished;
  auto& lists = Output->SayLists;
  for (auto it = lists.begin(); it != lists.end();) {
    if ((*it)->IsFinished()) {
      finished.push_back(std::move(*it));
      it = lists.erase(it);
    } else {
      ++it;
    }
  }
  if (lists.empty()) Output->ClearHit(TqvChatOutput::kSayListLimit);
  finished.clear();
}

}  // namespace qv
