// The crew's sections of the settings file: one bot per central slot, each
// configured from "[Bot<n>]"; the first BotCount sections are written back.
#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/cipher.h"
#include "core/dates.h"
#include "core/ini_file.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/universe_profiles.h"
#include "link/client_login_manager.h"
#include "link/tcp_client.h"
#include "people/owner_register.h"
#include "service/service_module.h"

namespace qv {

void TdtmSrvcQvlBot2::ReadBotSection(TIniFile& ini, TqvRoBot& bot, int slot, bool writeBack) {
  std::string section = "Bot" + IntToStr(slot + 1);
  TqvBotCentral* central = botCentral_;

  bot.SetBotName(ini.ReadString(section, "BotName", "NotBBot" + IntToStr(slot + 1)));
  std::string profile = ini.ReadString(section, "Profile", "");
  if (!central || !central->Profiles().HasProfile(profile)) profile.clear();
  bot.Profile = profile;
  bot.SetUniverseName(ini.ReadString(section, "UniverseName", "ActiveWorlds"));
  std::string universe = bot.GetUniverseName();
  std::int32_t citizen;
  std::string password, owners;
  if (profile.empty()) {
    citizen = ini.ReadInteger(section, "CitizenNumber", 0);
    password = ReadStoredPassword(ini.ReadString(section, "PrivilegePassword", ""));
    bot.SetUniverseHost(ini.ReadString(section, "Host", ""));
    bot.SetUniversePort(ini.ReadInteger(section, "Port", 0));
    owners = ini.ReadString(section, "Owners", "");
  } else {
    TqvUniProfile& p = central->Profiles();
    citizen = p.GetCitizen(profile, universe);
    password = p.GetPassword(profile, universe);
    bot.SetUniverseHost(p.GetHost(universe));
    bot.SetUniversePort(p.GetPort(universe));
    owners = p.GetCitizenList(profile, universe);
  }
  std::string citizenName = ini.ReadString(section, "CitizenName", IntToStr(citizen));
  bot.SetPrivilegePassword(password);
  bot.Owners->SetOwner(citizen, password, citizenName, universe);
  bot.Owners->AddOwnerList(owners, universe);
  bot.AutoLogin = ini.ReadBool(section, "AutoLogin", true);
  bot.TargetState->SetWorld(ini.ReadString(section, "World", "Beta"));
  std::string location = ini.ReadString(section, "Location", "0n 0w 0a 0");
  bot.TargetState->ParseCoords(location);
  bot.TargetState->SetLevel(1);

  if (!writeBack) return;
  ini.WriteString(section, "BotName", bot.BotName);
  ini.WriteString(section, "Profile", bot.Profile);
  ini.WriteString(section, "UniverseName", bot.GetUniverseName());
  if (profile.empty()) {
    ini.WriteInteger(section, "CitizenNumber", bot.GetOwnerCitizen());
    ini.WriteString(section, "PrivilegePassword", EncipherToHex(bot.GetPrivilegePassword()));
    ini.WriteString(section, "CitizenName", bot.GetOwnerName());
    ini.WriteString(section, "Host", bot.GetUniverseHost());
    ini.WriteInteger(section, "Port", bot.GetUniversePort());
    ini.WriteString(section, "Owners", owners);
  }
  ini.WriteBool(section, "AutoLogin", bot.AutoLogin);
  ini.WriteString(section, "World", bot.TargetState->World);
  ini.WriteString(section, "Location", bot.TargetState->FormatCoords());
}

void TdtmSrvcQvlBot2::CreateCrew(TIniFile& ini) {
  TqvBotCentral* central = botCentral_;
  if (!central) return;
  bots_.clear();
  for (int slot = 0; slot < central->SlotCount(); ++slot) {
    auto bot = std::make_unique<TqvRoBot>(slot, reasonTexts_.get(), central, dialectPool_.get());
    bot->SetProductIdentity(kProductTitle, kProductVersion, kWebAddress, kEmail, kOwnershipNotice);
    bot->SetMaxCache(MaxCache);
    bot->OutboxFolder = Bot2DbDir;
    bot->CreateClient();
    bot->Client()->SetLoginManager(&central->LoginManager());
    bot->ScheduleApply(false, 1, VrtNow() + slot / 86400.0);
    bot->ExpelRequest = false;
    bot->DestroyRequest = false;
    ReadBotSection(ini, *bot, slot, slot < BotCount);
    bot->SetMaxLogSize(MaxLogSize);
    MaxLogSize = bot->GetMaxLogSize();
    bot->SetOnNameChanging([this](int n, const std::string& name) { BotNameChanging(n, name); });
    bot->SetOnNameChanged([this](int n, const std::string& name) { BotNameChanged(n, name); });
    bot->SetOnBotMessage([this](int n, const std::string& name, int limit, const std::string& text,
                                const std::string& speaker, int category, TDateTime time) {
      LogBotMessage(n, name, limit, text, speaker, category, time);
    });
    bots_.push_back(std::move(bot));
  }
}

}  // namespace qv
