/*
 * Fills, copies and measures one mail record. Recipient text is cut up by one shared helper into
 * the To, Cc or Bcc list, while ready-made lists are appended as they stand. Assign and the body
 * setters replace what was there, but the Add methods add to it, so a record used again for
 * another mail keeps its earlier recipients unless ClearMessage runs first.
 */
#include "net/email.h"

#include "core/numbers.h"
#include "core/random.h"
#include "core/text.h"

namespace qv {

namespace {

// Walks from comma to comma and stops at the first empty item: "a; b,,c" adds a and b, then meets
// the empty third item and leaves c out. The same test ends the loop for empty text and for a
// trailing comma.
void AddItems(TStringList& list, const std::string& text) {
  const std::string commas = ReplaceAll(text, ";", ",");
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = commas.find(',', start);
    const std::string item = Trim(commas.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (item.empty()) return;
    list.Add(item);
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

}  // namespace

void TqvEmail::Assign(const TqvEmail& other) {
  if (&other == this) return;
  BotName = other.BotName;
  Owner = other.Owner;
  OwnerSerial = other.OwnerSerial;
  Tag = other.Tag;
  Id = other.Id;
  Host = other.Host;
  Port = other.Port;
  UserID = other.UserID;
  HeloName = other.HeloName;
  FromAddress = other.FromAddress;
  ReplyTo = other.ReplyTo;
  Subject = other.Subject;
  Banner = other.Banner;
  ToList.Assign(other.ToList);
  CcList.Assign(other.CcList);
  BccList.Assign(other.BccList);
  Attachments.Assign(other.Attachments);
  Body.Assign(other.Body);
}

// A list line of 5 characters with perLine 16 adds 21 bytes; the plain strings add their length
// alone.
std::size_t TqvEmail::HeldBytes(std::size_t perLine) const {
  std::size_t bytes = 0;
  for (const std::string* text :
       {&BotName, &Tag, &Id, &Host, &UserID, &HeloName, &FromAddress, &ReplyTo, &Subject, &Banner})
    bytes += text->size();
  for (const TStringList* list : {&ToList, &CcList, &BccList, &Attachments, &Body})
    for (int i = 0; i < list->Count(); ++i) bytes += perLine + (*list)[i].size();
  return bytes;
}

void TqvEmail::ClearMessage() {
  Subject.clear();
  ToList.Clear();
  CcList.Clear();
  BccList.Clear();
  Attachments.Clear();
  Body.Clear();
}

void TqvEmail::AddToText(const std::string& text) { AddItems(ToList, text); }
void TqvEmail::AddCcText(const std::string& text) { AddItems(CcList, text); }
void TqvEmail::AddBccText(const std::string& text) { AddItems(BccList, text); }
void TqvEmail::AddToList(const TStringList& list) { ToList.AddStrings(list); }
void TqvEmail::AddCcList(const TStringList& list) { CcList.AddStrings(list); }
void TqvEmail::AddBccList(const TStringList& list) { BccList.AddStrings(list); }
void TqvEmail::AddAttachments(const TStringList& list) { Attachments.AddStrings(list); }

void TqvEmail::SetBodyText(const std::string& text) {
  Body.Clear();
  Body.Add(text);
}

void TqvEmail::SetBodyList(const TStringList& list) {
  Body.Assign(list);
  if (Body.Count() == 0) Body.Add(" ");
}

void NewEmailId(TqvEmail& mail) { mail.Id = IntToStr(RandomInt(2147483646)); }

}  // namespace qv
