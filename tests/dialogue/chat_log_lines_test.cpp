// What peers send reaches the bot's logs one line per line: a name or a chat
// text holding a line break, a NUL or an escape can neither forge a line of
// its own nor steer the terminal of whoever reads the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/file_io.h"
#include "dialogue/chat_bot_fixture.h"
#include "people/chat_output.h"
#include "support/forging_names.h"

namespace qv {
namespace chat_log_lines_test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class ChatLogLinesTest : public qvtest::ChatBotTest {
 protected:
  // Each line of the file, checked to hold no control character but the tab
  // and to end with CR LF.
  std::vector<std::string> Lines(const std::string& file) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(file, bytes)) << file;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(bytes.substr(start, end - start));
      for (char ch : lines.back()) {
        const auto u = static_cast<unsigned char>(ch);
        EXPECT_TRUE(u == '\t' || (u >= 32 && u != 127)) << file << ": " << lines.back();
      }
    }
    EXPECT_EQ(start, bytes.size()) << file << ": every line ends with CR LF";
    return lines;
  }
};

TEST_F(ChatLogLinesTest, ControlCharactersOfNamesAndChatAreBlankedInEveryLog) {
  const std::vector<qvtest::ForgingName> cases = qvtest::ForgingNames();
  TqvRoBot& bot = MakeBot(0, "Guide");
  const std::string files[] = {dir_.File("chat.txt"), dir_.File("tec.txt"), dir_.File("full.txt")};
  bot.SetLogFile(files[0]);
  bot.SetTecLogFile(files[1]);
  bot.SetFulLogFile(files[2]);
  int session = 10;
  for (const qvtest::ForgingName& c : cases) {
    SCOPED_TRACE(c.what);
    ++session;
    Arrive(bot, session, c.raw, 0);
    Hear(session, 0, c.raw, "hello " + c.raw);
    // A full click queue names the person whose click is dropped.
    for (int i = 0; i <= kMaxQueuedOutputs; ++i) bot.QueueClick(session, c.raw);
    bot.Output->ClickQueue.Clear();
    bot.Output->ClearHit(TqvChatOutput::kClickLimit);
  }
  ASSERT_TRUE(bot.FlushLog());
  ASSERT_TRUE(bot.FlushTecLog());
  ASSERT_TRUE(bot.FlushFulLog());
  const std::vector<std::string> chat = Lines(files[0]);
  const std::vector<std::string> tec = Lines(files[1]);
  const std::vector<std::string> full = Lines(files[2]);
  for (const qvtest::ForgingName& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string said = c.shown + ": \thello " + c.shown;
    EXPECT_THAT(chat, Contains(HasSubstr(said)));
    EXPECT_THAT(full, Contains(HasSubstr(said)));
    const std::string dropped = "Guide has 1000 clicks waiting: a click on " + c.shown + " dropped";
    EXPECT_THAT(tec, Contains(HasSubstr(dropped)));
    EXPECT_THAT(full, Contains(HasSubstr(dropped)));
  }
}

// A heard line goes to the chat and full logs that are on as it comes, a
// written line to those of the three it asks for that are on, whichever was
// switched on or off between lines.
TEST_F(ChatLogLinesTest, LinesGoToTheLogsThatAreOnAsTheyCome) {
  TqvRoBot& bot = MakeBot(0, "Guide");
  const std::string chat = dir_.File("chat.txt"), full = dir_.File("full.txt"), tec = dir_.File("tec.txt");
  Arrive(bot, 11, "Ann", 0);
  struct Step {
    std::function<void()> switchLogs;
    const char* line;
    bool chatOn, tecOn, fullOn;
  };
  const Step steps[] = {
      {[] {}, "none on", false, false, false},
      {[&] { bot.SetTecLogFile(tec); }, "only the technical log", false, true, false},
      {[&] { bot.SetLogFile(chat); }, "the chat log", true, true, false},
      {[&] {
         bot.SetLogFile("");
         bot.SetTecLogFile("");
         bot.SetFulLogFile(full);
       },
       "the full log", false, false, true},
      {[&] { bot.SetLogFile(chat); }, "chat and full", true, false, true},
      {[&] {
         bot.SetLogFile("");
         bot.SetFulLogFile("");
       },
       "none again", false, false, false},
  };
  for (const Step& step : steps) {
    step.switchLogs();
    Hear(11, 0, "Ann", step.line);
    bot.WriteLogLine(std::string("written: ") + step.line, true, true, true);
    bot.WriteLogLine(std::string("for the technical log: ") + step.line, false, true, false);
  }
  const std::vector<std::string> chatLines = Lines(chat), tecLines = Lines(tec), fullLines = Lines(full);
  auto count = [](const std::vector<std::string>& lines, const std::function<bool(const std::string&)>& is) {
    return std::count_if(lines.begin(), lines.end(), is);
  };
  for (const Step& step : steps) {
    const std::string line = step.line;
    auto heard = [&](const std::string& l) { return l.find("Ann: \t" + line) != std::string::npos; };
    auto written = [&](const std::string& l) { return l == "written: " + line; };
    auto tecOnly = [&](const std::string& l) { return l == "for the technical log: " + line; };
    EXPECT_EQ(count(chatLines, heard), step.chatOn ? 1 : 0) << line;
    EXPECT_EQ(count(fullLines, heard), step.fullOn ? 1 : 0) << line;
    EXPECT_EQ(count(tecLines, heard), 0) << line;
    EXPECT_EQ(count(chatLines, written), step.chatOn ? 1 : 0) << line;
    EXPECT_EQ(count(tecLines, written), step.tecOn ? 1 : 0) << line;
    EXPECT_EQ(count(fullLines, written), step.fullOn ? 1 : 0) << line;
    EXPECT_EQ(count(tecLines, tecOnly), step.tecOn ? 1 : 0) << line;
    EXPECT_EQ(count(chatLines, tecOnly) + count(fullLines, tecOnly), 0) << line;
  }
}

}  // namespace
}  // namespace chat_log_lines_test
}  // namespace qv
