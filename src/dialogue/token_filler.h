// Replaces the tokens of a text one after another, in the order the calls
// come (a value inserted by one step is seen by the later steps). A value is
// worked out only when its token occurs. With escaping on, visitors' values
// go in escaped so no later step and no router can read tokens in them.
// The text is held to a length limit; what passes it is cut off.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <utility>

#include "core/text.h"
#include "dialogue/chat_line.h"

namespace qv {

class TqvTokenFiller {
 public:
  TqvTokenFiller(std::string text, bool escape, size_t limit)
      : text_(std::move(text)), escape_(escape), limit_(limit) {
    Limit();
  }

  // A value that may hold tokens of later steps, or is escaped already.
  // A text is offered some hundred tokens and holds a few: the test that
  // rules a token out is made in place, the replacement out of line.
  template <class F>
  [[gnu::always_inline]] void Raw(const char* token, F&& value) {
    if (MayHold(token)) Replace(token, value);
  }
  // A value of the bot, the world or the dialect.
  template <class F>
  [[gnu::always_inline]] void Plain(const char* token, F&& value) {
    if (MayHold(token)) Replace(token, [&] { return PlainValue(value()); });
  }
  // A value a visitor chose: a name, a line heard.
  template <class F>
  [[gnu::always_inline]] void Visitor(const char* token, F&& value) {
    if (MayHold(token)) Replace(token, [&] { return VisitorValue(value()); });
  }
  std::string PlainValue(const std::string& value) const { return escape_ ? EscapePlainText(value) : value; }
  std::string VisitorValue(const std::string& value) const { return escape_ ? EscapeVisitorText(value) : value; }

  const std::string& Text() const { return text_; }
  // A change made through the reference counts from the next step on; the
  // reference is not to be kept across a step.
  std::string& Text() {
    indexed_ = false;
    return text_;
  }
  // The text has passed the limit at some step and was cut.
  bool WasCut() const { return cut_; }

 private:
  // Most answers hold a token or two and are offered some hundred: a token
  // whose second character follows no "{" of the text cannot occur.
  [[gnu::always_inline]] bool MayHold(const char* token) {
    if (token[0] != '{' || token[1] == '\0') return true;
    if (!indexed_) Index();
    return afterBrace_.test(static_cast<unsigned char>(token[1]));
  }

  [[gnu::noinline]] void Index() {
    afterBrace_.reset();
    for (size_t p = text_.find('{'); p != std::string::npos && p + 1 < text_.size(); p = text_.find('{', p + 1))
      afterBrace_.set(static_cast<unsigned char>(text_[p + 1]));
    indexed_ = true;
  }

  template <class F>
  [[gnu::noinline]] void Replace(const char* token, F&& value) {
    if (text_.find(token) == std::string::npos) return;
    // Cut while it is made: many tokens times a long value would build far more than is kept.
    bool cut = false;
    text_ = ReplaceAllUpTo(text_, token, value(), limit_, cut);
    cut_ = cut_ || cut;
    indexed_ = false;
  }

  void Limit() {
    if (text_.size() <= limit_) return;
    text_.resize(limit_);
    cut_ = true;
  }

  std::string text_;
  bool escape_;
  size_t limit_;
  bool cut_ = false;
  // The characters that follow a "{" in the text, while indexed_.
  std::bitset<256> afterBrace_;
  bool indexed_ = false;
};

}  // namespace qv
