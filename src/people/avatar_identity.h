// Avatar names and identity keys. The platform tells persons apart only by the
// form of their name: "[bot]", "\"tourist\"", anything else a citizen. Every part
// of the system that recognises a person again compares identity keys, built
// here from the kind, citizen or session number, name and universe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The kind of a person, from the first character of the trimmed name.
enum class TqvAvatarKind : std::int32_t { None = 0, Citizen = 1, Tourist = 2, Bot = 3 };

// None for an empty trimmed name, Bot for "[", Tourist for a double quote,
// Citizen for any other first character.
TqvAvatarKind AvatarKindOfName(const std::string& name);

// Name tests on names as they arrive (not trimmed); they look at both ends.
bool IsBotName(const std::string& name);
bool IsTouristName(const std::string& name);
bool IsCitizenName(const std::string& name);
// The name without any "[", "]" or double quote.
std::string StripNameMarks(const std::string& name);
// First character (two for a bot or tourist name), then each later character
// right after a blank or "_" that is not itself a blank: "John_Smith Jr" -> "JSJ".
std::string NameInitials(const std::string& name);
// First character (two for a bot or tourist name), then each later A..Z or
// digit: "JohnSmith2" -> "JS2".
std::string NameCapitals(const std::string& name);

// The identity key: the kind part ("cit12:", "cit-5:Name", "tur-5:\"Name\"",
// "qvl12:[Name]", "qvl-5:[Name]", "bot12:[Name]", "bot-5:[Name]", "---"), then
// "*" and the universe in lower case. Keys compare case-sensitively.
std::string AvatarIdentityKey(TqvAvatarKind kind, bool crew, std::int32_t citizen, std::int32_t session,
                              const std::string& name, const std::string& universe);
// The same key made in `key`, in the room it already has.
void AssignAvatarIdentityKey(std::string& key, TqvAvatarKind kind, bool crew, std::int32_t citizen,
                             std::int32_t session, const std::string& name, const std::string& universe);
// Whether key is the one AvatarIdentityKey makes of these parts, without making it.
bool AvatarIdentityKeyIs(std::string_view key, TqvAvatarKind kind, bool crew, std::int32_t citizen,
                         std::int32_t session, const std::string& name, const std::string& universe);
// The bare key of nobody, without the universe part.
std::string GetEmptyAvatarKey();

// Key tests: only the leading three or four characters are looked at.
bool IsCitizenKey(const std::string& key);
bool IsNumberedCitizenKey(const std::string& key);
bool IsTouristKey(const std::string& key);
bool IsBotKey(const std::string& key);
bool IsCrewBotKey(const std::string& key);
bool IsAvatarKey(const std::string& key);
// Whether two keys name the same person. The key of nobody ("---", or any
// other non-avatar key) names no one, so it never matches, not even itself:
// every speaker the bot knows nothing about carries it.
bool IsSameAvatarKey(const std::string& a, const std::string& b);
// The number of a numbered citizen or crew-bot key (a crew bot without one gives
// the negative session); 0 for every other key and for a number that does not read.
std::int32_t CitizenNumberOfKey(const std::string& key);

// The greeting by which a bot of this system makes itself known to another one:
// NUL "Quorvel " <owner hex> " [" <bot name> "] " <text> <addressee> NUL. True and
// the greeting bot's owner citizen number when the line is one addressed to
// ownBotName by speakerName; false (ownerCitizen untouched) otherwise.
bool ParseCrewGreetingBracketed(const std::string& line, const std::string& speakerName,
                                const std::string& ownBotName, std::int32_t& ownerCitizen);
// The reply form, with the names written without brackets:
// NUL "Quorvel " <owner hex> " " <bot name> " " <text> <addressee> NUL.
bool ParseCrewGreetingPlain(const std::string& line, const std::string& speakerName,
                            const std::string& ownBotName, std::int32_t& ownerCitizen);

}  // namespace qv
