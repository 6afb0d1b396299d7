// What every family of chat actions shares: how an action reads its argument,
// where an answer given later (after a citizen look-up or a rights check)
// goes, how such a look-up is asked for, the whisper to a followed person the
// bot leaves, and the small steps many actions end with.
//
// Visitors' texts that an action puts into its answer go in escaped
// (EscapeVisitorText), so they can neither expand a token nor choose a route.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class TqvAwPerson;
class TqvChatActionTable;
class TqvChatLine;
class TqvResponse;
class TqvRoBot;

// ---- argument forms -------------------------------------------------------------------

// The characters a sentence-cut argument ends before: . , : ; ! ? and the
// inverted question and exclamation signs.
extern const char* const kSentenceSigns;

// The entry's own argument when it has one, else the rest of the framed line
// after the matched phrase without "{eos}", untrimmed.
std::string UntrimmedArgument(const TqvChatLine& line);
// The text up to the first sentence sign, trimmed.
std::string SentenceCut(const std::string& text);
// Cuts the first blank or comma separated field (double quotes allowed) off
// text; true when it starts with a number followed by nothing or by "m" / "M".
bool CutNumberWord(std::string& text, double& value);
// Metres in the platform's units (hundredths), rounded and held inside 32 bits.
std::int32_t MetresToUnits(double metres);
// The number the text starts with; whatever follows is ignored.
bool LeadingNumber(const std::string& text, double& value);
// As LeadingNumber, for distances, heights, speeds and angles: a number
// beyond a billion reads as none, so nothing moves or turns out of range.
bool LeadingAmount(const std::string& text, double& value);
// Rounded to the nearest whole number (halves to even), held inside 32 bits.
std::int32_t RoundToInt32(double value);
// A name typed in chat resolved among the people of the bot's universe (the
// present ones, and with departed the ones who left): the identity key of the
// person found, whose name name becomes, or the nobody key.
std::string ResolvePersonKey(TqvRoBot& bot, std::string& name, bool departed);

// ---- routes of answers given later ------------------------------------------------------------

// "whisper", "aloud", "bosschat", "botchat", "bothear", "dbhear", "clhear" or
// "quiet", judged on the line and on its answer as it stands now.
std::string RouteWordOf(const TqvChatLine& line);
// The same as the route code of SayRights: 1, 2, -1 .. -5 or 0.
int RouteCodeOf(const TqvChatLine& line);

// ---- citizen look-ups asked from chat -------------------------------------------------------------

// Queues a look-up of a citizen by name (citizen 0) or by number (empty name)
// for the bot, answered later for purpose (a prefix followed by a route word);
// session and speaker name tell where the answer goes. False when it was not
// queued (no central, a duplicate, or the queue is full).
bool QueueCitizenLookup(TqvRoBot& bot, const std::string& name, std::int32_t citizen, std::int32_t session,
                        const std::string& speakerName, const std::string& purpose);

// ---- downloads asked from chat ---------------------------------------------------------------

// The URL a typed item names: "www." and items without ":/" get "http://" in
// front. False for anything but an http, https or ftp URL (a local file among
// them), which is never fetched.
bool ChatDownloadUrl(const std::string& item, std::string& url);
// The name a download takes from its URL: the URL's last part, decoded and
// encoded again, with the codes of blanks, "-", ".", "@" and "~" turned into
// points. Empty when the URL ends with "/"; may be "." or "..".
std::string DownloadNameOfUrl(const std::string& url);
// The name the download gets in the bot's downloads folder: DownloadNameOfUrl,
// but a name that would be no file of the folder (empty, "." or "..") is made
// up from the local time and count.
std::string ChatDownloadFileName(const std::string& url, int count);

// ---- steps many actions share ------------------------------------------------------------------

// Before the bot moves away: a person it follows who is not the speaker gets
// the departure whisper.
void ReleaseFollowedPerson(TqvRoBot& bot, const TqvChatLine& line);
// The person record takes the speaker's name, citizen, universe and session.
void TakeSpeakerIdentity(TqvAwPerson& person, const TqvChatLine& line);
// An invisible target level (3) becomes visible (4).
void MakeVisible(TqvRoBot& bot);
// The bot's position is sent with the next tick.
void SendPosition(TqvRoBot& bot);
// The bot's motion-changed event, when a handler is installed.
void RaiseMotionChanged(TqvRoBot& bot);
// The answer part n (empty outside 0..50).
const std::string& AnswerPart(const TqvChatLine& line, int n);
// "{coords_cell}" and "{coords_sector}" in the answer become the cell and
// sector texts of the point: "(12n, 6w)" and "(2, 1)".
void FillCellTokens(TqvChatLine& line, std::int32_t ns, std::int32_t we);
// A reply record for work the line starts: the line's chat type as reply
// mode, the speaker's name and a copy of the speaker's record; no values.
void FillReplyAsker(TqvRoBot& bot, const TqvChatLine& line, TqvResponse& reply);

// ---- the families, each adding its words in its comparison order ----------------------------

void AddChatModeActions(TqvChatActionTable& table);
void AddMessageActions(TqvChatActionTable& table);
void AddObedienceActions(TqvChatActionTable& table);
void AddCaretakerActions(TqvChatActionTable& table);
void AddWorkAndAvatarActions(TqvChatActionTable& table);
void AddSteppingActions(TqvChatActionTable& table);
void AddWanderAndBlimpActions(TqvChatActionTable& table);
void AddFollowSettingActions(TqvChatActionTable& table);
void AddFollowActions(TqvChatActionTable& table);
void AddModerationActions(TqvChatActionTable& table);
void AddLookingActions(TqvChatActionTable& table);
void AddLogAndPositionListActions(TqvChatActionTable& table);
void AddPositionListActions(TqvChatActionTable& table);
void AddSurveyActions(TqvChatActionTable& table);
void AddBuildingActions(TqvChatActionTable& table);
void AddMusicActions(TqvChatActionTable& table);
void AddConnectActions(TqvChatActionTable& table);

}  // namespace qv
