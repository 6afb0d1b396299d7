// What peers send reaches the bot's logs one line per line: a name or a chat
// text holding a line break, a NUL or an escape can neither forge a line of
// its own nor steer the terminal of whoever reads the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace chat_log_lines_test
}  // namespace qv
