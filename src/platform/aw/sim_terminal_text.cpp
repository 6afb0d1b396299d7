#include "platform/aw/sim_terminal_text.h"

#include <cstdint>

#include "core/dates.h"

namespace sim {

namespace {

// Unicode of the bytes 0x80..0x9F; 0 where the code page assigns nothing.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char Cp1252Byte(std::uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] != 0 && kHighControls[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::string TranscriptLine(const std::string& world, const TranscriptEntry& e) {
  std::string line = "[" + qv::TimeToHmsText(e.time) + "] " + world + " ";
  const std::string target = e.target.empty() ? "*" : e.target;
  switch (e.kind) {
    case TranscriptKind::Enter: return line + "ENTER " + e.actor;
    case TranscriptKind::Leave: return line + "LEAVE " + e.actor;
    case TranscriptKind::Say:
    case TranscriptKind::Broadcast: return line + "SAY " + e.actor + ": " + e.text;
    case TranscriptKind::Whisper: return line + "WHISPER " + e.actor + " -> " + target + ": " + e.text;
    case TranscriptKind::Console: return line + "CONSOLE " + e.actor + " -> " + target + ": " + e.text;
    case TranscriptKind::Url: return line + "URL " + e.actor + " -> " + target + ": " + e.text;
    case TranscriptKind::Eject: return line + "EJECT " + e.actor + " -> " + target;
  }
  return line;
}

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == '\t') {
      out += ' ';
    } else if (b < 0x20 || b == 0x7F) {
      out += '?';
    } else if (b < 0x80) {
      out += c;
    } else if (b < 0xA0) {
      const std::uint16_t cp = kHighControls[b - 0x80];
      if (cp == 0) {
        out += '?';
      } else {
        AppendUtf8(out, cp);
      }
    } else {
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string Utf8ToCp1252(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    int follow = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      follow = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      follow = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      follow = 3;
      cp = b & 0x07;
    } else {
      out += '?';
      ++i;
      continue;
    }
    bool whole = i + static_cast<std::size_t>(follow) < text.size();
    for (int k = 1; whole && k <= follow; ++k) {
      const unsigned char n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) whole = false;
      cp = (cp << 6) | (n & 0x3F);
    }
    // Overlong forms are as broken as cut ones.
    static const std::uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (!whole || cp < kLeast[follow]) {
      out += '?';
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(follow) + 1;
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) continue;
    out += Cp1252Byte(cp);
  }
  return out;
}

}  // namespace sim
