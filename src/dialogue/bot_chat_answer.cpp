// The output stage of a chat answer: its output tokens are replaced by the
// values of the line, then it is cut at "{n}" and every piece leaves on the
// route its routing token or the line's chat type chooses. Nothing is sent
// here: every route is a queue the bot's tick empties.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "dialogue/chat_state.h"
#include "dialogue/token_filler.h"
#include "link/tcp_client.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "script/action_script.h"
#include "world/rwx.h"

namespace qv {

// A name, a valid key or a citizen number is enough by itself. Negative numbers count down to -12,
// so a nameless, keyless record with -12 is known and one with -13 is not.
bool IsPersonKnown(const TqvAvatar& person) {
  // A cleared record holds citizen 0, which names nobody.
  std::int32_t citizen = person.GetCitizen();
  return !person.GetName().empty() || IsAvatarKey(GetAvatarKey(person)) || (citizen >= -12 && citizen != 0);
}

// Gives "name key", or whichever of the two exists without a stray blank. With neither the result
// is empty, and "{destination}" relies on that to show the "Nobody" text instead.
std::string PersonDisplayName(const TqvAvatar& person) {
  std::string text = person.GetName();
  std::string key = GetAvatarKey(person);
  if (IsAvatarKey(key)) text += (text.empty() ? "" : " ") + key;
  return text;
}

// Tokens are filled in the order written. Values that come from people go in through Visitor and
// the bot's own words through Plain, and RouteLine undoes the escaping once the route is chosen.
std::string ExpandOutputTokens(TqvRoBot& bot, TqvChatLine& line, const std::string& answer) {
  TqvTokenFiller f(answer, true, kMaxAnswerBytes);
  const TqvChatPerson& s = line.Speaker;
  const TqvChatPerson& t = line.Target;
  const TqvChatPerson& b = line.Bot;
  f.Visitor("{citname}", [&] { return t.Name; });
  f.Plain("{citnum}", [&] { return IntToStr(t.Citizen); });
  f.Plain("{cant_do}", [] { return std::string(); });
  f.Plain("{bot_name}", [&] { return b.Name; });
  f.Plain("{bot_world}", [&] { return b.World; });
  f.Plain("{bot_universe}", [&] { return b.Universe; });
  // The place, avatar and state words are made at the first token that shows one.
  auto resolved = [&](const std::string& value) -> const std::string& {
    // The value arrives as a reference into the line, so it is read after this call has filled it.
    // A copy taken by the caller would still hold the text from before.
    ResolveLineWords(bot, line);
    return value;
  };
  f.Plain("{bot_ns}", [&] { return resolved(b.NS); });
  f.Plain("{bot_we}", [&] { return resolved(b.WE); });
  f.Plain("{bot_altitude}", [&] { return resolved(b.Altitude); });
  f.Plain("{bot_ns_long}", [&] { return resolved(b.NSLong); });
  f.Plain("{bot_we_long}", [&] { return resolved(b.WELong); });
  f.Plain("{bot_altitude_long}", [&] { return resolved(b.AltitudeLong); });
  f.Plain("{bot_rotation}", [&] { return resolved(b.Rotation); });
  f.Plain("{bot_compass}", [&] { return resolved(b.Compass); });
  f.Plain("{bot_thecompass}", [&] { return resolved(b.TheCompass); });
  f.Plain("{bot_tothecompass}", [&] { return resolved(b.ToTheCompass); });
  f.Plain("{bot_avatar}", [&] { return resolved(b.AvatarText); });
  f.Plain("{bot_gesture}", [&] { return resolved(b.GestureText); });
  f.Visitor("{speaker_name}", [&] { return line.SpeakerName; });
  f.Plain("{speaker_world}", [&] { return s.World; });
  f.Plain("{speaker_universe}", [&] { return s.Universe; });
  // The speaker's and the target's place words, in the same order.
  auto placeWords = [&](const std::string& who, const TqvChatPerson& p) {
    // Every token of the group begins so: without it no token name is made.
    if (std::as_const(f).Text().find("{" + who + "_") == std::string::npos) return;
    // The table holds addresses, not texts, because the words may not be made yet when it is
    // built. Each text is read inside resolved().
    const std::pair<const char*, const std::string*> words[] = {
        {"_ns}", &p.NS},         {"_we}", &p.WE},           {"_altitude}", &p.Altitude},
        {"_ns_long}", &p.NSLong}, {"_we_long}", &p.WELong},  {"_altitude_long}", &p.AltitudeLong},
        {"_rotation}", &p.Rotation}, {"_compass}", &p.Compass}, {"_thecompass}", &p.TheCompass},
        {"_tothecompass}", &p.ToTheCompass}, {"_avatar}", &p.AvatarText}, {"_gesture}", &p.GestureText}};
    for (const auto& word : words) {
      const std::string* value = word.second;
      // The name is joined from its parts: "speaker" and "_ns}" give "{speaker_ns}".
      f.Plain(("{" + who + word.first).c_str(), [&resolved, value] { return resolved(*value); });
    }
  };
  placeWords("speaker", s);
  f.Visitor("{target_name}", [&] { return t.Name; });
  f.Plain("{target_world}", [&] { return t.World; });
  f.Plain("{target_universe}", [&] { return t.Universe; });
  placeWords("target", t);
  // The build template object: the bot's kept object, whose texts come from
  // visitors' lines and from objects anyone built; looked at only for its tokens.
  f.Visitor("{build_model}", [&] { return bot.KeptObject->GetModel(); });
  f.Visitor("{build_action}", [&] { return bot.KeptObject->GetAction(); });
  f.Visitor("{build_description}", [&] { return bot.KeptObject->GetDescription(); });
  // Only a text still holding a token is handed on: the copy back and forth is a heap block each.
  if (std::as_const(f).Text().find('{') != std::string::npos) f.Text() = ExpandBotTemplate(bot, f.Text(), true);
  // This and the tokens below are filled after ExpandBotTemplate has run, so a recorded message, a
  // repeated line or a label is not itself expanded as a template.
  f.Visitor("{message}", [&] { return bot.RecordedMessage->Text; });
  // Raw leaves the choice of treatment to the callback: the dialect's own "Nobody" goes in as
  // plain text, a person's name as visitor text.
  f.Raw("{destination}", [&] {
    std::string name = PersonDisplayName(*bot.RecordedMessage->Destination);
    return name.empty() ? f.PlainValue(bot.Language->GetText("Nobody")) : f.VisitorValue(name);
  });
  f.Visitor("{repeat}", [&] { return line.Line; });
  f.Plain("{chatlines}", [&] { return IntToStr(bot.GetChatLines()); });
  f.Plain("{state}", [&] { return resolved(line.StateText); });
  f.Visitor("{label}", [&] { return line.LabelText; });
  // Script lines count from 0 but are shown from 1. RunDialogue stores -1 when there is no script,
  // which shows as 0.
  f.Plain("{i}", [&] { return IntToStr(line.CurrentScriptLine + 1); });
  f.Plain("{c}", [&] { return IntToStr(bot.ActionScript ? bot.ActionScript->Count() : 0); });
  // "{bos}" and "{eos}" frame a line for matching and have nothing to show in an answer, so they
  // vanish.
  for (const char* token : {"{bos}", "{eos}", "{sep}"}) f.Plain(token, [] { return std::string(); });
  f.Plain("{coords}", [] { return std::string("?"); });
  // A crew bot's name loses its marks here and other names keep them, while "{f}" strips the marks
  // from both.
  f.Visitor("{p}", [&] { return IsCrewBotKey(s.Key) ? StripNameMarks(line.SpeakerName) : line.SpeakerName; });
  f.Visitor("{f}", [&] { return StripNameMarks(line.SpeakerName); });
  f.Visitor("{person}", [&] { return t.Name; });
  f.Visitor("{owner}", [&] { return bot.GetOwnerName(); });
  f.Plain("{degree}", [&] { return line.DegreeText; });
  f.Plain("{distance}", [&] { return line.DistanceText; });
  f.Plain("{minutes}", [&] { return line.MinutesText; });
  if (f.WasCut())
    ReportHeardLineTrouble(bot, bot.BotName + ": an answer to " + QuotedForReport(line.SpeakerName) + " grew past " +
                                    IntToStr(static_cast<std::int64_t>(kMaxAnswerBytes)) + " characters and was cut");
  return std::move(f.Text());
}

namespace {

// None drops the piece. RouteLine ends with it only for "{secret}" on a line that is not bot chat.
enum class Route { None, Person, CrewBot, Log, CrewBotCommands, Outbox, Link };

const char* const kRoutingTokens[] = {"{secret}",         "{whisper_speaker}", "{whisper_target}",
                                      "{aloud_speaker}",  "{aloud_target}",    "{conmsg_speaker}",
                                      "{conmsg_target}",  "{conmsgw_speaker}", "{conmsgw_target}"};

// Colour and style from "red,green,blue,bold,italics" before a console token.
void ReadConsoleStyle(const std::string& styleText, bool whisperStyle, std::int32_t& colour, bool& bold,
                      bool& italics) {
  // A field that is not a number takes its default, so an empty style gives black upright text, or
  // blue italics for the whisper style.
  const int defaults[5] = {0, 0, whisperStyle ? 255 : 0, 0, whisperStyle ? 1 : 0};
  int values[5];
  std::string rest = styleText;
  // Each pass takes the field before the next comma and keeps the remainder for the following
  // pass. Fields after the fifth are ignored.
  for (int i = 0; i < 5; ++i) {
    std::string field;
    SplitAtFirst(rest, ",", rest, field, 1);
    values[i] = StrToIntDef(field, defaults[i]);
  }
  colour = ColorWithBlue(ColorWithGreen(ColorWithRed(0, values[0]), values[1]), values[2]);
  // Only the low byte decides: 256 counts as off, -1 as on.
  bold = (values[3] & 0xFF) != 0;
  italics = (values[4] & 0xFF) != 0;
}

// The order matters: choose the route, remove the routing tokens, then unescape, then queue.
// Unescaping earlier would let a token inside a visitor's name or line steer the answer.
void RouteLine(TqvRoBot& bot, TqvChatLine& line, std::string text) {
  Route route = Route::None;
  bool whisper = false, console = false;
  bool toTarget = false;
  std::int32_t colour = 0;
  bool bold = false, italics = false;

  // Most answers hold no brace, so none of the routing tokens.
  const bool braces = text.find('{') != std::string::npos;
  auto has = [&](const char* token) { return braces && text.find(token) != std::string::npos; };
  auto consoleStyle = [&](const char* token, bool whisperStyle) {
    std::string after, before;
    // Everything before the token is taken as style and leaves the text.
    // "255,0,0,1,0{conmsg_speaker}Hello" becomes "Hello" in bold red without italics.
    SplitAtFirst(text, token, after, before, 0);
    ReadConsoleStyle(Trim(before), whisperStyle, colour, bold, italics);
    text = after;
  };
  // The first token found in this chain wins, whatever its place in the text, and it overrides the
  // chat type: "{aloud_speaker}" is said aloud even in reply to a whisper.
  if (has("{aloud_speaker}")) {
    route = Route::Person;
  } else if (has("{secret}")) {
    if (line.ChatType == kChatBotChat) route = Route::CrewBot;
  } else if (has("{whisper_speaker}")) {
    route = Route::Person;
    whisper = true;
  } else if (has("{whisper_target}")) {
    route = Route::Person;
    whisper = true;
    toTarget = true;
  } else if (has("{conmsg_speaker}") || has("{conmsg_target}")) {
    // With both tokens present the speaker is chosen.
    toTarget = !has("{conmsg_speaker}");
    route = Route::Person;
    console = true;
    consoleStyle(toTarget ? "{conmsg_target}" : "{conmsg_speaker}", false);
  } else if (has("{conmsgw_speaker}") || has("{conmsgw_target}")) {
    toTarget = !has("{conmsgw_speaker}");
    route = Route::Person;
    consoleStyle(toTarget ? "{conmsgw_target}" : "{conmsgw_speaker}", true);
    // Without the right to send console messages the piece falls back to a whisper. The style is
    // then unused, and the bot's name is not put in front.
    if (bot.CanSendConsoleMessage()) {
      console = true;
      text = "[" + bot.BotName + "]:\t" + text;
    } else {
      whisper = true;
    }
  } else if (has("{aloud_target}")) {
    route = Route::Person;
    toTarget = true;
  } else {
    // Without a routing token the answer returns the way the line came, and a chat type not listed
    // is answered aloud.
    switch (line.ChatType) {
      case kChatBotChat: route = Route::CrewBot; break;
      case kChatBossChat: route = Route::Log; break;
      case kChatBotLine: route = Route::CrewBotCommands; break;
      case kChatDbLine: route = Route::Outbox; break;
      case kChatClLine: route = Route::Link; break;
      case kChatWhisper:
        route = Route::Person;
        whisper = true;
        break;
      default: route = Route::Person; break;
    }
  }
  // Tokens that lost the choice above are removed too, so they do not show in the text.
  for (const char* token : kRoutingTokens)
    if (has(token)) text = ReplaceAll(text, token, "");
  if (text.find(kAnswerEscape) != std::string::npos) text = UnescapeAnswerText(text);

  const std::int32_t session = toTarget ? line.Target.Session : line.Session;
  const std::string& name = toTarget ? line.Target.Name : line.SpeakerName;
  auto toLog = [&](int category) {
    bot.RaiseMessage(line.AnswerLogPrefix + text, bot.BotName, category);
    bot.WriteLogLine(TimeToHmsText(line.Now) + " .> " + bot.BotName + ": \t" + line.AnswerLogPrefix + text, true,
                     false, true);
  };
  switch (route) {
    case Route::Person:
      if (whisper)
        bot.Whisper(session, name, text);
      else if (console)
        bot.QueueConsoleMessage(session, name, text, colour, bold, italics, false);
      else
        bot.Say(text);
      break;
    case Route::CrewBot:
      bot.ChatToBot(line.SpeakerName, text);
      break;
    case Route::Log:
      toLog(!bot.IsInWorld() ? 6 : bot.HasPublicSpeakerRight() ? 5 : 4);
      break;
    case Route::CrewBotCommands:
      bot.WriteToBot(line.SpeakerName, "Answer," + text);
      break;
    case Route::Outbox:
      bot.WriteReport("", "", "Answer," + text);
      // The prefix has to be set before toLog reads it. The report above goes out without it.
      line.AnswerLogPrefix = "- to " + line.SpeakerName + " - ";
      toLog(6);
      break;
    case Route::Link:
      // With no connected client the piece is dropped, not kept for later.
      if (bot.Client() && bot.Client()->IsConnected()) bot.Client()->SendLine("BCR_" + line.SpeakerName + ":" + text);
      break;
    case Route::None:
      break;
  }
}

}  // namespace

// Each piece is routed afresh, so a token does not carry over: "Hi{n}{whisper_speaker}Psst" sends
// "Hi" by the chat type and whispers only "Psst".
void SendAnswer(TqvRoBot& bot, TqvChatLine& line, std::string answer) {
  // An answer of one piece is routed as it is, without a copy.
  size_t cut = answer.find("{n}");
  if (cut == std::string::npos) {
    if (!answer.empty()) RouteLine(bot, line, std::move(answer));
    return;
  }
  // A view into answer, which must stay unchanged during the loop. Each piece is copied out
  // because RouteLine edits its text.
  std::string_view rest = answer;
  // An empty piece in the middle is still routed, a trailing one is not: "a{n}{n}b" gives "a", ""
  // and "b", while "a{n}" gives just "a".
  while (!rest.empty()) {
    RouteLine(bot, line, std::string(rest.substr(0, cut)));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 3);
    cut = rest.find("{n}");
  }
}

}  // namespace qv
