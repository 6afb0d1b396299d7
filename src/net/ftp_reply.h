// What an FTP server sends, taken apart: the control connection's bytes cut
// into reply lines inside a fixed buffer, the reply code of a line, and the
// results some replies carry (passive address, size, time stamp, folder,
// checksum, features). Everything here reads outside input: it never reads
// past what it was given and is linear in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"

namespace qv {

// The control connection's receive buffer: at most kHeld bytes are held, so a
// line that fills it without ending can be told apart (Full) instead of
// waiting for ever or growing.
class TFtpLineBuffer {
 public:
  static constexpr int kSize = 4096;
  static constexpr int kHeld = kSize - 1;

  // Where the next bytes go and how many fit.
  char* FreeArea(int& room);
  // Books `count` bytes written into the free area.
  void Commit(int count);
  // Takes the next complete line, without its trailing CR and LF characters.
  // A line ends at LF when acceptLF is set, otherwise at CR LF.
  bool NextLine(bool acceptLF, std::string& line);
  // The buffer holds kHeld bytes and no complete line.
  bool Full(bool acceptLF) const;
  int Count() const { return count_; }
  void Clear() { count_ = 0; }

 private:
  int FindEnd(bool acceptLF, int& next) const;
  char data_[kSize] = {};
  int count_ = 0;
};

// The reply code of a line: true when the line begins with a digit; `code` is
// its leading digits (at most nine), `final` is true unless "-" follows them.
bool FtpReplyCode(const std::string& line, int& code, bool& final);

// The address and port of a 227 reply: the text after "(", four numbers
// joined by "." and the port from the fifth and sixth (kept to 16 bits).
// False without six numbers of 0..255.
bool ParsePasvReply(const std::string& reply, std::string& address, int& port);

// "YYYYMMDDHHMMSS" optionally followed by a separator and three digits of
// milliseconds: shorter than 14 characters or a month or day out of range
// gives 0, a date or time that cannot be formed (or a field that is not all
// digits) gives -1.
TDateTime ParseMdtmTime(const std::string& text);

// The number after the reply code (leading blanks, sign and digits; 0 when
// there is none; held at the ends of the 64-bit range).
std::int64_t ParseSizeReply(const std::string& reply);
// The double-quoted text after the reply code, a doubled quote standing for
// one; empty without a quote.
std::string ExtractQuotedDir(const std::string& reply);
// A 251 reply's file (quoted, or the next word) and checksum.
void ParseMd5Reply(const std::string& reply, std::string& file, std::string& md5);
// The word after the reply code.
std::string WordAfterCode(const std::string& reply);

// Feature flags of a FEAT answer.
enum TFtpFeature : int {
  ftpFeatMdtm = 1,
  ftpFeatMdtmSet = 2,
  ftpFeatSize = 4,
  ftpFeatRestStream = 8,
  ftpFeatMlst = 16,
  ftpFeatMfmt = 32,
  ftpFeatMd5 = 64,
};
using TFtpFeatures = int;
// Reads one line of a FEAT answer into the flags; an MLST line also gives
// its facts (at most 99 characters).
void ScanFeatLine(const std::string& line, TFtpFeatures& features, std::string& mlstFacts);

// A block of listing bytes cut at every run of CR and LF characters; empty
// pieces are left out.
std::vector<std::string> SplitDisplayBlock(const char* data, int count);

}  // namespace qv
