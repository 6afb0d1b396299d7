// The report writers that produce files (the scan result and the builder's
// lists) and the answers to the builder's list look-ups.
#include "bot/robot.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/reason_texts.h"
#include "core/text.h"
#include "world/mason.h"
#include "world/rwx_collection.h"

namespace qv {

namespace {

// Dumps go out in the 1999 extended form, with the object numbers.
constexpr TqvPropdumpFormat kReportDumpForm = 5;

struct BuildListFile {
  const char* command;
  TqvMasonList list;
  const char* name;
};

constexpr BuildListFile kBuildListFiles[] = {
    {"SendListAS", mlAddSuccess, "ListAS"},       {"SendListAF", mlAddFailed, "ListAF"},
    {"SendListAU", mlAddUnconfirmed, "ListAU"},   {"SendListDS", mlDeleteSuccess, "ListDS"},
    {"SendListDF", mlDeleteFailed, "ListDF"},     {"SendListDU", mlDeleteUnconfirmed, "ListDU"},
    {"SendListTD", mlToDo, "ListTD"},
};

// The list codes of the look-up answers, by list number 1..7.
const char* ListCode(int list) {
  static const char* const kCodes[] = {"TD", "DU", "DS", "DF", "AU", "AS", "AF"};
  return list >= 1 && list <= 7 ? kCodes[list - 1] : "";
}

}  // namespace

void TqvRoBot::ReportEndScan(const std::string& requester) {
  TStringList dump;
  ProjectCollection().WritePropdump(dump, kReportDumpForm, 0, CrDelSubstitution);
  // The world's name comes from the server: one that could leave the survey
  // folder is written encoded, as the per-world folders are.
  const std::string world = IsSafeNamePart(CurrentWorld) ? CurrentWorld : UrlEncode(CurrentWorld);
  const std::string path = ResolveRelativePath(GetSurveyDir(), IntToStr(BotNumber + 1) + "_" + world);
  dump.SaveToFile(path);
  WriteReport("completed scan", requester, "EndScan," + path);
}

void TqvRoBot::SendBuildList(const std::string& commandWord) {
  for (const BuildListFile& file : kBuildListFiles) {
    if (!SameText(commandWord, file.command)) continue;
    const std::string path = ResolveScriptPath(GetSurveyDir(), IntToStr(BotNumber + 1) + "_" + file.name);
    if (!IsPathAllowed(path)) return;
    TStringList dump;
    Mason->WritePropdump(file.list, &dump, kReportDumpForm, 0, CrDelSubstitution);
    dump.SaveToFile(path);
    WriteReport(std::string("sent ") + file.name, "", std::string(file.name) + "," + path);
    return;
  }
}

namespace {

std::string LookupAnswer(const char* word, int list, const TqvRWX& object, const TMededeling* texts) {
  const int code = object.GetResultCode();
  return std::string(word) + ListCode(list) + "," + object.GetRequestId() + "," + IntToStr(object.GetNumber()) +
         "," + (texts ? texts->ReasonText(code) : IntToStr(code));
}

}  // namespace

void TqvRoBot::ListFoundIDVisitor(int list, TqvRWX& object, bool& remove) {
  WriteReport("", object.GetRequestInfo(), LookupAnswer("ListFoundID,", list, object, ReasonTexts));
  remove = false;
}

void TqvRoBot::ListDeletedIDVisitor(int list, TqvRWX& object, bool& remove) {
  WriteReport("", object.GetRequestInfo(), LookupAnswer("ListDeletedID,", list, object, ReasonTexts));
  remove = true;
}

}  // namespace qv
