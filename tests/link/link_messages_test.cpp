// The message lines of the link: how a line is cut, and which passwords the
// traces, events and logs show masked.
#include <gtest/gtest.h>

#include <string>

#include "link/link_messages.h"

namespace qv {
namespace link_messages_test {
namespace {

// The code ends at the first underscore and the target at the first colon, so "ADD_x_y:" has the
// target "x_y" and later colons stay in the payload. Blanks around code and target go, those of
// the payload stay. The target splits at its first comma: "a,,b" gives the name "a" and the extra
// ",b".
TEST(LinkMessageTest, TheFieldsOfALine) {
  struct Row {
    std::string line, code, target, payload, name, extra;
  };
  const Row rows[] = {
      {"XSA_Guide,Bot,Master:5 127.0.0.1,host,Guide", "XSA", "Guide,Bot,Master", "5 127.0.0.1,host,Guide", "Guide",
       "Bot,Master"},
      {" BCM_a,,b :  hi: there ", "BCM", "a,,b", "  hi: there ", "a", ",b"},
      {"SRE_:2", "SRE", "", "2", "", ""},
      {"BCA", "BCA", "", "", "", ""},
      {"ADD_x_y:", "ADD", "x_y", "", "x_y", ""},
      {":only payload", "", "", "only payload", "", ""},
      {"", "", "", "", "", ""},
  };
  for (const Row& row : rows) {
    const TqvLinkMessage m = SplitLinkMessage(row.line);
    EXPECT_EQ(m.Code, row.code) << row.line;
    EXPECT_EQ(m.Target, row.target) << row.line;
    EXPECT_EQ(m.Payload, row.payload) << row.line;
    EXPECT_EQ(m.Name, row.name) << row.line;
    EXPECT_EQ(m.Extra, row.extra) << row.line;
  }
}

// The code decides where the password stands: the fifth field for SRE and ACL, the first for ADA
// and ADE, after the "=" in the AR lines. For BCW the command in the payload decides, so the same
// text under BCM stays readable.
TEST(LinkMessageTest, PasswordsAreMaskedWhereverTheyStand) {
  // The mask has a fixed length, so "pw" and "s3cret" look alike; an empty password stays empty.
  const std::string m = "********";
  struct Row {
    std::string line, shown;
  };
  const Row rows[] = {
      {"SRE_:10,5000,h,bob,s3cret", "SRE_:10,5000,h,bob," + m},
      {"SRE_:10,5000,h,bob,", "SRE_:10,5000,h,bob,"},
      {"SRE_:2", "SRE_:2"},
      {"ACL_bob:1,2,h,bob,pw", "ACL_bob:1,2,h,bob," + m},
      {"ADA_x:pw,Bot;*", "ADA_x:" + m + ",Bot;*"},
      {"ADA_x:pw", "ADA_x:" + m},
      {"ADE_x: pw ,Bot;", "ADE_x:" + m + ",Bot;"},
      {"ADW_x:new pw", "ADW_x:" + m},
      {"ADL_x:Bot,Master", "ADL_x:Bot,Master"},
      {"ARQ_x:1.2.3.4,h,x=pw,Bot;*;", "ARQ_x:1.2.3.4,h,x=" + m + ",Bot;*;"},
      {"ARM_x:,,x=,Bot;;", "ARM_x:,,x=,Bot;;"},
      {"ARLM_x:,,x=pw,Bot;*", "ARLM_x:,,x=" + m + ",Bot;*"},
      {"ARI_x:,,x=pw,User;", "ARI_x:,,x=" + m + ",User;"},
      {"BCW_Host:ClientPassword,abc", "BCW_Host:ClientPassword," + m},
      {"BCW_Host:ClConnect,h,5000,bob,abc", "BCW_Host:ClConnect,h,5000,bob," + m},
      {"BCW_Host:ClientConnect,h,5000,bob", "BCW_Host:ClientConnect,h,5000,bob"},
      {"BCW_Host:CitizenData,12,Ann,abc", "BCW_Host:CitizenData,12,Ann," + m},
      {"BCW_Host:WriteToBot,Guide,clpassword,abc", "BCW_Host:WriteToBot,Guide,clpassword," + m},
      {"BCW_Host:Say,ClientPassword,abc", "BCW_Host:Say,ClientPassword,abc"},
      {"BCM_Host:ClientPassword,abc", "BCM_Host:ClientPassword,abc"},
      {"XSA_Guide,Bot:5 1.2.3.4,h,Guide", "XSA_Guide,Bot:5 1.2.3.4,h,Guide"},
      {"no colon ADA", "no colon ADA"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MaskLinkSecrets(row.line), row.shown) << row.line;
    // A masked line still has a password field, now holding the mask, and must come out the same.
    EXPECT_EQ(MaskLinkSecrets(row.shown), row.shown) << "masking twice changes nothing: " << row.line;
  }
  // Each wrapper is followed by one target field and then an inner command: "#2" and "x" are
  // passed over until ClPassword is reached, and its argument is masked with its blanks.
  EXPECT_EQ(MaskCommandSecrets("AnyWriteToBot,#2,CLWriteToBot,x,ClPassword, q "), "AnyWriteToBot,#2,CLWriteToBot,x,ClPassword," + m);
  // A wrapper with no fields after it has nothing to unwrap and comes back unchanged.
  EXPECT_EQ(MaskCommandSecrets("WriteToBot"), "WriteToBot");
}

}  // namespace
}  // namespace link_messages_test
}  // namespace qv
