// Dialogue matching and action dispatch: the entries of the bot's dialect
// whose hear phrase occurs in the line, ordered by where it occurs, each run
// through its tag and rate checks, its action and the output stage.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/robot.h"
#include "core/dates.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "dialogue/chat_state.h"
#include "dialogue/word_watch.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "script/action_script.h"

namespace qv {

namespace {

constexpr double kOneMinute = 1.0 / 1440.0;

}  // namespace

const TqvFramedLine& FramedLineForms(const std::string& line) {
  // Per thread, as the line records are; the forms are not kept past a call
  // (CollectUnits copies what it keeps), so a line heard inside another is safe.
  thread_local TqvFramedLine kept;
  thread_local bool made = false;
  if (!made || kept.Line != line) {
    made = false;
    kept.Line = line;
    kept.Framed.assign("{bos}").append(line).append("{eos}");
    kept.FramedOpen.assign("{bos}").append(line).append(" ");
    kept.FramedUpper = UpperCase(kept.Framed);
    kept.FramedOpenUpper = UpperCase(kept.FramedOpen);
    made = true;
  }
  return kept;
}

namespace {

// The line's matched entries, in ascending match position; equal positions
// keep section and file order. Gathered in walk order and sorted once: an
// insertion in place per match would cost the square of the matches.
void CollectUnits(TqvRoBot& bot, TqvChatLine& line) {
  line.Units.clear();
  TBrainLanguage& language = *bot.Language;
  language.ResetIteration();
  // Read only for an entry with a token: the owner's record is a cache line of its own.
  std::string owner;
  bool ownerRead = false;
  // Fills in kHearNameTokens.
  auto speakerTokens = [&](std::string text) {
    // Most entries hold no token: every line is matched against all of them.
    if (text.find('{') == std::string::npos) return text;
    if (!ownerRead) {
      owner = bot.GetOwnerName();
      ownerRead = true;
    }
    text = ReplaceAll(text, "{botname}", bot.BotName);
    text = ReplaceAll(text, "{p}", line.SpeakerName);
    text = ReplaceAll(text, "{f}", StripNameMarks(line.SpeakerName));
    text = ReplaceAll(text, "{owner}", owner);
    return ReplaceAll(text, "{boss1}", owner);
  };
  const TqvFramedLine& forms = FramedLineForms(line.Line);
  const std::string& framedUpper = forms.FramedUpper;
  const std::string& framedOpenUpper = forms.FramedOpenUpper;

  while (language.NextSection()) {
    if (!language.SectionApplies(line.OwnerStanding, line.BossStanding, line.FollowedSpeaker, line.Addressed,
                                 line.IsPrivate(), line.Verdict))
      continue;
    while (language.NextEntry()) {
      // An entry without name tokens is matched by the dialect's upper-cased
      // copy, with no text made for it.
      const std::string& keptUpper = language.GetHearUpper();
      const bool tokens = language.HearHoldsNameToken();
      std::string hear;
      std::string madeUpper;
      if (tokens) {
        hear = speakerTokens(language.GetHear());
        madeUpper = UpperCase(hear);
      }
      const std::string& hearUpper = tokens ? madeUpper : keptUpper;
      if (hearUpper.empty()) continue;
      bool openEnd = false;
      int position = Pos(hearUpper, framedUpper);
      if (position == 0) {
        openEnd = true;
        position = Pos(hearUpper, framedOpenUpper);
      }
      if (position == 0) continue;
      if (!tokens) hear = language.GetHear();
      TqvChatUnit unit;
      unit.OpenEnd = openEnd;
      unit.ActionWord = language.GetCommand();
      unit.Hear = hear;
      unit.Position = position;
      unit.Arg = speakerTokens(language.GetArg());
      unit.Tags = language.GetTag();
      unit.Say = language.GetSay();
      line.Units.push_back(std::move(unit));
    }
  }
  std::stable_sort(line.Units.begin(), line.Units.end(),
                   [](const TqvChatUnit& a, const TqvChatUnit& b) { return a.Position < b.Position; });
}

// The entry's answer parts, cut at each "{cut}" in turn; what follows the
// last part is dropped and parts past the end are empty.
void CutAnswerParts(const std::string& say, std::vector<std::string>& parts) {
  constexpr std::string_view kCut = "{cut}";
  parts.resize(kAnswerParts);
  size_t from = 0;
  for (std::string& part : parts) {
    if (from >= say.size()) {
      part.clear();
      from = say.size();
      continue;
    }
    size_t cut = say.find(kCut, from);
    if (cut == std::string::npos) cut = say.size();
    part.assign(say, from, cut - from);
    from = cut == say.size() ? cut : cut + kCut.size();
  }
}

// Calls take(word) for each blank-separated word of the tags, trimmed.
template <class Take>
void ForEachTagWord(const std::string& entryTags, Take take) {
  const std::string tags = Trim(entryTags);
  size_t start = 0;
  while (start < tags.size()) {
    size_t end = tags.find(' ', start);
    if (end == std::string::npos) end = tags.size();
    std::string_view word(tags.data() + start, end - start);
    start = end + 1;
    if (!word.empty()) take(word);
  }
}

// The current tags grow with each answered match, and each match's words are
// looked for in all of them: past this many bytes of tags among a line's
// matches, the words are watched as the tags grow instead of read again.
constexpr std::size_t kWatchTagsFrom = 4096;

// The line's tag words as the current tags grow; unused (empty) for a line
// with few tags, which are looked for plainly.
struct TagWords {
  std::optional<TqvWordWatch> watch;
  std::size_t fed = 0;  // bytes of the current tags the watch has read

  void Prepare(const TqvChatLine& line) {
    std::size_t bytes = 0;
    for (const TqvChatUnit& unit : line.Units) bytes += unit.Tags.size();
    if (bytes <= kWatchTagsFrom) return;
    watch.emplace();
    for (const TqvChatUnit& unit : line.Units)
      ForEachTagWord(unit.Tags, [&](std::string_view w) { watch->AddWord(w); });
    watch->Build();
    fed = 0;
  }
  // The word occurs in the current tags (a plain substring test).
  bool Occurs(const std::string& currentTags, std::string_view word) {
    // Tags changed other than by growing are read plainly from then on.
    if (watch && currentTags.size() < fed) watch.reset();
    if (!watch) return currentTags.find(word) != std::string::npos;
    watch->Feed(std::string_view(currentTags).substr(fed));
    fed = currentTags.size();
    return watch->Occurs(word);
  }
};

// The tag and rate checks of the entry about to run.
bool EntryMayRun(TqvRoBot& bot, TqvChatLine& line, TagWords& tagWords) {
  bool ok = true;
  bool limited = false;
  ForEachTagWord(line.Entry.Tags, [&](std::string_view word) {
    if (word == "|!|") limited = true;
    if (ok && tagWords.Occurs(line.CurrentTags, word)) ok = false;
  });
  if (limited) {
    if (line.SpeakerLastLimitedReply + kOneMinute > line.Now) ok = false;
    bot.Avatars->MarkLimitedReply(line.Session, bot.GetUniverseName());
  }
  return ok;
}

}  // namespace

void RunDialogue(TqvRoBot& bot, TqvChatLine& line) {
  CollectUnits(bot, line);
  TagWords tagWords;
  tagWords.Prepare(line);
  // Taken in turn by index, not erased from the front one by one (the square
  // of the matches again). An action that stops matching empties the list.
  for (size_t next = 0; next < line.Units.size();) {
    line.Entry = std::move(line.Units[next++]);
    line.Entry.FramedLine.assign("{bos}").append(line.Line).append(line.Entry.OpenEnd ? " " : "{eos}");
    if (!EntryMayRun(bot, line, tagWords)) continue;

    CutAnswerParts(line.Entry.Say, line.Parts);
    line.Answer = line.Parts[1];
    if (!line.Entry.Arg.empty()) {
      line.Argument = line.Entry.Arg;
    } else {
      std::string after = CopyFrom(line.Entry.FramedLine,
                                   line.Entry.Position + static_cast<std::int64_t>(line.Entry.Hear.size()));
      line.Argument = Trim(ReplaceAll(after, "{eos}", ""));
    }
    line.CurrentScriptLine = bot.ActionScript ? bot.ActionScript->GetCurrentLine() : -1;

    if (!line.Entry.ActionWord.empty() && bot.Chat->Actions) {
      // An action may move the bot or name another target: the words are
      // made from what held when the line arrived.
      ResolveLineWords(bot, line);
      bot.Chat->Actions->Run(line.Entry.ActionWord, bot, line);
    }

    std::string answer = ExpandOutputTokens(bot, line, line.Answer);
    if (!Trim(answer).empty()) {
      line.Answered = true;
      answer = ReplaceAll(answer, "{void}", "");
      line.CurrentTags += line.Entry.Tags;
      SendAnswer(bot, line, std::move(answer));
    }
    if (line.Entry.ActionWord == "{do_repeat}") break;
  }
  line.Units.clear();
}

}  // namespace qv
