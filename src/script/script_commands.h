// The command families of the action-script language. Each family's source
// file registers its words with one function; ScriptCommandTable() calls them
// all once. A new family adds its function here and to the list in
// script_commands.cpp.
#pragma once

#include "script/script_exec.h"

namespace qv {

// Wait.
void RegisterExecutorCommands(TqvCommandTable& table);
// Jumps, subroutines, End, Run, variables by name, event and error queries.
void RegisterFlowCommands(TqvCommandTable& table);
// Clocks, calendar components, differences, texts and arithmetic of date-times.
void RegisterDateTimeCommands(TqvCommandTable& table);
// Timeouts and input requests.
void RegisterEventCommands(TqvCommandTable& table);
// If-commands on numbers, texts, locations, date-times, leap years and persons; Greeted.
void RegisterConditionCommands(TqvCommandTable& table);
// Places of bots and locations, turning, moving and averaging locations,
// citizen and address look-ups.
void RegisterLocationCommands(TqvCommandTable& table);
// Vectors and matrices.
void RegisterVectorCommands(TqvCommandTable& table);
// Saying, whispering, console messages, botgrams, replies on the event's
// channel, and the Kill and If words over the bot's say lists.
void RegisterOutputCommands(TqvCommandTable& table);
// Facts of the event's persons, objects and URLs, of person variables and crew
// bots; the chat-type tests; the chat steering values.
void RegisterChatCommands(TqvCommandTable& table);
// Present persons and crew bots, world and universe facts, connection state,
// lines to crew bots and to the outbox.
void RegisterPresenceCommands(TqvCommandTable& table);
// Fields of "~" objects, single objects to the build queue, the kept object.
void RegisterObjectCommands(TqvCommandTable& table);
// The project, the result set, the filter; building and moving the project.
void RegisterProjectCommands(TqvCommandTable& table);
// The build queue's seven lists and the scanned cell's objects.
void RegisterBuildListCommands(TqvCommandTable& table);
// The music manager: song lists, speakers and playing.
void RegisterMusicCommands(TqvCommandTable& table);
// String lists: sorts, lines, pointer, look-ups, list files; record fields and
// list conditions; text blocks and lists sent at a readable pace.
void RegisterListSortCommands(TqvCommandTable& table);
void RegisterListCommands(TqvCommandTable& table);
void RegisterRecordCommands(TqvCommandTable& table);
void RegisterTextOutputCommands(TqvCommandTable& table);
// Number arithmetic on "%" variables.
void RegisterArithmeticCommands(TqvCommandTable& table);
// Building, cutting, searching, replacing and encoding texts.
void RegisterTextCommands(TqvCommandTable& table);
// Time lists: named texts that expire.
void RegisterTimeListCommands(TqvCommandTable& table);
// Random numbers, trigonometry, logarithms, polar forms and distances.
void RegisterMathCommands(TqvCommandTable& table);

// The bot's own actions: looks, warps, sessions, login data, owners, people,
// greeting and Global Mode settings, address data of persons; Suspend.
void RegisterBotActionCommands(TqvCommandTable& table);
// To and Walk with the terrain following they use; warps, teleports and
// avatar changes of other people; sounds on the host.
void RegisterMovementCommands(TqvCommandTable& table);
// Random motion, the blimp, following and joining, the watched person.
void RegisterMotionModeCommands(TqvCommandTable& table);
// The world a run means, single world attributes, whole lists and the write.
void RegisterWorldAttributeCommands(TqvCommandTable& table);
// Citizens added to and taken from the world's right lists.
void RegisterRightsCommands(TqvCommandTable& table);
// Surveys, cell scans, ground heights and terrain dumps.
void RegisterSurveyCommands(TqvCommandTable& table);
// Folder aliases, path texts and files and folders on disk; SQL connectors and
// SQL texts; the script's INI file and the bot's memory INI; the waypoint graph.
void RegisterFileCommands(TqvCommandTable& table);
void RegisterSqlCommands(TqvCommandTable& table);
void RegisterIniCommands(TqvCommandTable& table);
void RegisterPathCommands(TqvCommandTable& table);
// Mails composed by the script and handed to the central's mailer.
void RegisterEmailCommands(TqvCommandTable& table);
// The bot's trivia game: loads, games, settings, judging, players, questions.
void RegisterTriviaCommands(TqvCommandTable& table);
// FTP jobs, web downloads and DNS look-ups, and their results.
void RegisterNetCommands(TqvCommandTable& table);
// The central's zipper, the chess and checkers referees, the world's avatar
// definitions.
void RegisterZipGameCommands(TqvCommandTable& table);
// The universe's user list and name forms; console-message colours and styles.
void RegisterUserListCommands(TqvCommandTable& table);
// The central's server and its connections, the bot's own client and the
// lines it sends; the user-message hook.
void RegisterLinkCommands(TqvCommandTable& table);

// A word that names an event (On...Event) binds the slot to the block named
// by the first field; a missing block is reported and queued.
TqvFlow ScriptBindEvent(TqvScriptCall& call);

}  // namespace qv
