// The command channel: the lines that reach a bot from the inbox ("DB_" +
// requester), from the other bots of the crew ("BOT_" + bot) and from its link
// clients ("CL_" + name), each "sender,word,arguments", and the families of
// words the bot's interpreter (TqvRoBot::DoDBScript) carries out.
#pragma once

#include <string>

namespace qv {

class TObject;
class TqvRoBot;
class TqvRWXTandem;

// One command line cut into its fields.
struct TqvCommandLine {
  std::string Line;       // the whole line, as it came
  std::string Sender;     // before the first comma, trimmed ("DB_Alice")
  std::string Source;     // the sender's text before its first "_" ("DB")
  std::string Requester;  // the sender's text after its first "_", not trimmed
  std::string Word;       // between the first and the second comma, trimmed
  std::string Args;       // everything after the second comma, unchanged
  bool IsDB = false;      // the source, compared case-sensitively
  bool IsBOT = false;
  bool IsCL = false;
};

TqvCommandLine ParseCommandLine(const std::string& line);

// The words that take effect before any other line of a list: "NotifyOn",
// "NotifyOff", "BuildRate", "BotRadius" and "WorldBoundary" (any case).
bool IsSettingsWord(const std::string& word);

// The families of words. Each answers whether the word is one of its own (a
// word of its family that cannot act is still consumed), and sets stop when
// the interpreter's pass must end after this line.
//
// Objects and build jobs: Add, Delete, Change, the request look-ups, Scan,
// Trash, Build, Destroy and the builder lists (object_commands.cpp).
bool RunObjectCommand(TqvRoBot& bot, const TqvCommandLine& line, TqvRWXTandem* tandem, bool& stop);
// The attribute words edit the bot's copy of its world's attributes;
// "ChangeAttributes" has the copy sent (world_attribute_commands.cpp).
bool RunWorldAttributeCommand(TqvRoBot& bot, const TqvCommandLine& line, bool& stop);
// The words that steer the bot itself: avatar actions, logs, identity and
// login, script, TCP link, relays and downloads (steering_commands.cpp).
bool RunSteeringCommand(TqvRoBot& bot, const TqvCommandLine& line, TObject* object, bool& stop);

}  // namespace qv
