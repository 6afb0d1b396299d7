/*
 * Turns numeric reason codes into "<code> <text>" lines from two constant tables, one for the
 * platform's codes and one for the socket layer's. ReasonText picks the table by the code's range
 * and FindReason searches it by bisection, so a new entry must go in at its place in code order. A
 * code without an entry still gives its bare number, so the result is never empty. ReasonOf adds
 * the case where the caller has no TMededeling at all. ExpandDateTags is separate from the codes:
 * it fills date tags, with the object's own Names list as the source of names.
 */
#include "core/reason_texts.h"

#include <algorithm>
#include <iterator>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

// One row of a reason table. The text points at a string literal, which lives as long as the
// program, so a pointer returned by FindReason needs no copy and no release. The tables are const,
// so lookups from several threads need no lock.
struct ReasonEntry {
  int code;
  const char* text;
};

// The platform's reason codes 0..505 that have a text, in code order.
const ReasonEntry kPlatformReasons[] = {
    {0, "Success"},
    {1, "Citizenship expired"},
    {2, "Land limit exceeded"},
    {3, "No such citizen"},
    {4, "Message length bad"},
    {5, "License password contains space"},
    {6, "License password too long"},
    {7, "License password too short"},
    {8, "License range too large"},
    {9, "License range too small"},
    {10, "License users too large"},
    {11, "License users too small"},
    {12, "License contains invalid char"},
    {13, "Invalid password"},
    {14, "Unable to mail back number"},
    {15, "License world too short"},
    {16, "License world too long"},
    {17, "Server out of memory"},
    {20, "Invalid world"},
    {21, "Server outdated"},
    {22, "World already started"},
    {27, "No such world"},
    {31, "Not logged in"},
    {32, "Unauthorized"},
    {33, "World already exists"},
    {34, "No such license"},
    {39, "Identity already in use"},
    {40, "Unable to report location"},
    {41, "Invalid email"},
    {42, "No such acting citizen"},
    {43, "Acting password invalid"},
    {45, "Universe full"},
    {46, "Billing timeout"},
    {47, "Billing recv failed"},
    {48, "Billing response invalid"},
    {55, "Billing rejected"},
    {56, "Billing blocked"},
    {57, "Too many worlds"},
    {58, "Must upgrade"},
    {59, "Bot limit exceeded"},
    {61, "World expired"},
    {62, "Citizen does not expire"},
    {64, "License starts with number"},
    {66, "No such ejection"},
    {67, "No such session"},
    {69, "Ejection expired"},
    {70, "Acting citizen expired"},
    {71, "Already started"},
    {72, "World running"},
    {73, "World not set"},
    {74, "No such cell"},
    {75, "No registry"},
    {76, "Cant open registry"},
    {77, "Citizen disabled"},
    {78, "World disabled"},
    {79, "Beta required"},
    {80, "Acting citizen disabled"},
    {81, "Invalid user count"},
    {85, "Telegram blocked"},
    {86, "Telegram too long"},
    {91, "Private world"},
    {92, "No tourists"},
    {100, "Email contains invalid char"},
    {101, "Email ends with blank"},
    {102, "Email missing dot"},
    {103, "Email missing at"},
    {104, "Email starts with blank"},
    {105, "Email too long"},
    {106, "Email too short"},
    {107, "Name already used"},
    {108, "Name contains nonalphanumeric char"},
    {109, "Name contains invalid blank"},
    {110, "Name doesnt exist"},
    {111, "Name ends with blank"},
    {112, "Name too long"},
    {113, "Name too short"},
    {114, "Name unused"},
    {115, "Password too long"},
    {116, "Password too short"},
    {117, "Password is wrong"},
    {119, "Unable to delete name"},
    {120, "Unable to get citizen"},
    {121, "Unable to insert citizen"},
    {122, "Unable to insert name"},
    {123, "Unable to put citizen count"},
    {124, "Unable to delete citizen"},
    {126, "Number already used"},
    {127, "Number out of range"},
    {128, "Privilege password is too short"},
    {129, "Privilege password is too long"},
    {130, "Old database"},
    {131, "Start transact failed"},
    {137, "Call limit exceeded"},
    {138, "Botgram sent to none"},
    {203, "Not change owner"},
    {204, "Cant find old element"},
    {210, "Unable to change attribute"},
    {211, "Can't change owner"},
    {212, "Imposter"},
    {213, "Invalid request"},
    {216, "Can't build here"},
    {232, "Not allowed"},
    {250, "Join refused"},
    {300, "Encroaches"},
    {301, "No such object"},
    {302, "Not delete owner"},
    {303, "Too many bytes"},
    {305, "Unable to store"},
    {306, "Unregistered object"},
    {308, "Element already exists"},
    {309, "Restricted command"},
    {310, "No build rights"},
    {311, "Out of bounds"},
    {313, "Restricted object"},
    {314, "Restricted area"},
    {400, "Out of memory"},
    {401, "Not yet"},
    {402, "Timeout"},
    {403, "Null pointer"},
    {404, "Unable to contact universe"},
    {405, "Unable to contact world"},
    {406, "Invalid world name"},
    {415, "Send failed"},
    {416, "Receive failed"},
    {421, "Stream empty"},
    {422, "Stream message too long"},
    {423, "World name too long"},
    {426, "Message too long"},
    {427, "Too many resets"},
    {428, "Unable to create socket"},
    {429, "Unable to connect"},
    {430, "Unable to set non-blocking"},
    {434, "Can't open stream"},
    {435, "Can't write stream"},
    {436, "Can't close stream"},
    {439, "No connection"},
    {442, "Unable to initialize network"},
    {443, "Incorrect message length"},
    {444, "Not initialized"},
    {445, "No instance"},
    {446, "Out buffer full"},
    {447, "Invalid callback"},
    {448, "Invalid attribute"},
    {449, "Type mismatch"},
    {450, "String too long"},
    {451, "Read only"},
    {452, "Unable to register resolve"},
    {453, "Invalid instance"},
    {454, "Version mismatch"},
    {461, "In buffer full"},
    {463, "Protocol error"},
    {464, "Query in progress"},
    {465, "World full"},
    {466, "Ejected"},
    {467, "Not welcome"},
    {468, "Unable to bind"},
    {469, "Unable to listen"},
    {470, "Unable to accept"},
    {471, "Connection lost"},
    {473, "No stream"},
    {474, "Not available"},
    {487, "Old universe"},
    {488, "Old world"},
    {489, "World not running"},
    {505, "Invalid argument"},
};

// Socket-layer codes, in code order. Each text carries its own leading blank.
const ReasonEntry kWinsockReasons[] = {
    {10014, " The requested address is a broadcast address, but flag is not set"},
    {10035, " Socket is non-blocking and the specified operation will block"},
    {10036, " A blocking Winsock operation in progress"},
    {10037, " The operation is completed. No blocking operation in progress"},
    {10038, " The descriptor is not a socket"},
    {10040, " The datagram is too large to fit into the buffer and therefore is truncated"},
    {10043, " The specified port is not supported"},
    {10048, " Address in use"},
    {10049, " Address unavailable from the local computer"},
    {10050, " Network subsystem failed"},
    {10051, " The network cannot be reached from this host at this time"},
    {10052, " Connection has timed out"},
    {10053, " Connection aborts due to timeout or other failure"},
    {10054, " The connection is reset by the remote device"},
    {10055, " Buffer space is unavailable"},
    {10056, " Socket is already connected"},
    {10057, " Socket is not connected"},
    {10058, " Socket has been shut down"},
    {10061, " Connection is forcefully rejected"},
    {10093, " WinsockInit should be called first"},
    {11001, " Authoritative answer - host not found"},
    {11002, " Non-authoritative answer - host not found"},
    {11003, " Non-recoverable errors"},
    {11004, " Valid name; no data record of requested type"},
};

// Looks a code up in the sorted range [first, last) and gives its text, or null when the table has
// no such code. The range must ascend by code: an entry out of order can hide itself or its
// neighbours from the search. If a code stood in the table twice, the first entry would win.
const char* FindReason(const ReasonEntry* first, const ReasonEntry* last, int code) {
  // Finds the first entry whose code is not below the one sought. For 18 in the platform table
  // that is the entry for 20, since 17 is still below and 18 and 19 are absent.
  const ReasonEntry* it =
      std::lower_bound(first, last, code, [](const ReasonEntry& e, int c) { return e.code < c; });
  // The search stops at the next higher entry when the code is absent, so the codes must be
  // compared: 18 lands on 20 and gives null. A code past the end, such as 12000 in the socket
  // table, leaves it at last, which must not be dereferenced; hence that test comes first.
  return it != last && it->code == code ? it->text : nullptr;
}

}  // namespace

// Gives the number, followed by the text when one is known: 7 gives "7 License password too
// short", 10048 gives "10048 Address in use", and 18 gives just "18". The two tables differ in who
// supplies the blank between number and text, so an entry moved from one to the other must have
// its leading blank adjusted.
std::string TMededeling::ReasonText(int code) const {
  std::string number = IntToStr(code);
  // The range decides the table, not whether a text was found: a gap such as 18 returns here
  // without a look at the socket table. A new platform code above 505 needs this bound raised too,
  // or its entry would never be reached.
  if (code >= 0 && code <= 505) {
    const char* text = FindReason(std::begin(kPlatformReasons), std::end(kPlatformReasons), code);
    // The blank is added here and the text trimmed, so an entry with stray outer blanks still
    // gives exactly one between number and text.
    return text ? number + " " + Trim(text) : number;
  }
  // Negative codes and those above 505 end up here. Both -1 and 506 stop at the first entry,
  // 10014, don't match it, and give the bare number.
  const char* text = FindReason(std::begin(kWinsockReasons), std::end(kWinsockReasons), code);
  // No blank is added, because each socket text begins with its own; an entry written without one
  // would run into the number.
  return text ? number + text : number;
}

// Hands FillDateTags a callback that looks names up in this object's Names. Nothing is cached
// here, so a change to Names shows from the next call on. The list is read without a lock, so it
// must not be changed by another thread meanwhile.
std::string TMededeling::ExpandDateTags(const std::string& text) const {
  return FillDateTags(text, [this](const std::string& name) { return Names.Values(name); });
}

// Lets callers report a code without testing for a table first: with a null pointer, 7 gives "7"
// instead of "7 License password too short".
std::string ReasonOf(const TMededeling* texts, int code) {
  return texts ? texts->ReasonText(code) : IntToStr(code);
}

}  // namespace qv
